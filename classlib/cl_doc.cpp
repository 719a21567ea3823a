/*
 * Makes a document first, then the frame, and hands the document on in a CCreateContext, from
 * which CView::Create takes it. The template owns the document and returns the same one on later
 * calls.
 */
#include "cl_doc.h"
#include "cl_app.h"

BOOL CView::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   void* context)
{
    auto* c = static_cast<CCreateContext*>(context);
    m_pDocument = c ? c->m_pCurrentDoc : nullptr;
    return CWnd::Create(className, windowName, style, rect, parent, id, context);
}

BEGIN_MESSAGE_MAP(CListView, CView)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CListView::PreCreateWindow(CREATESTRUCTA& cs)
{
    // Makes the view's own window the list control, whatever class name Create was given.
    cs.lpszClass = WC_LISTVIEWA;
    return TRUE;
}

void CListView::OnDestroy()
{
    // The default handling runs while m_list still has the handle; clearing it afterwards keeps
    // m_list from naming a destroyed window.
    Default();
    m_list.m_hWnd = nullptr;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path)
{
    if (path)
        return nullptr;
    if (m_document)
        return m_document.get();
    m_document.reset(static_cast<CDocument*>(m_pDocClass->CreateObject()));
    if (!m_document || !m_document->OnNewDocument()) {
        // Dropping the refused document lets the next call start afresh instead of returning it.
        m_document.reset();
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(m_pFrameClass->CreateObject());
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = m_document.get();
    // A frame whose creation fails deletes itself with its window.
    if (!frame || !frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW, nullptr, &context)) {
        m_document.reset();
        return nullptr;
    }
    frame->InitialUpdateFrame(m_document.get(), TRUE);
    return m_document.get();
}
