// The program entry of every class-library program: hands control to the
// program's application object.
#include "cl_app.h"

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdLine, int show)
{
    return AfxWinMain(inst, prev, cmdLine, show);
}
