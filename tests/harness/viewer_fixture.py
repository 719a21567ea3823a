"""What the tests of the viewer under Wine share: the credential fields of
its configuration, enciphered by an independent cipher (python3-cryptography)
under the simulator's key; its configuration file read back as the INI
reader of Python reads it; its main frame found through the window
inspector."""
import base64
import configparser
import os

import guitest as g

FRAME_TITLE = "Zarvo View"


def credentials(iv, key, user, password):
    """The configuration's ID and PWD values for a user and a password: the
    two 16-byte fields enciphered as one AES-128-CBC chain, each in base64."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    blocks = e.update(user.encode().ljust(16, b"\0")[:16] + password.encode().ljust(16, b"\0")[:16]) + e.finalize()
    return base64.b64encode(blocks[:16]).decode(), base64.b64encode(blocks[16:]).decode()


def read_config(folder):
    """The viewer's configuration file beside the program in folder."""
    p = configparser.ConfigParser(interpolation=None, strict=False)
    p.optionxform = str
    p.read(os.path.join(folder, "Info", "NVRConfigData.ini"), encoding="latin-1")
    return p


def main_frame(inspector, deadline=90, interval=0.5):
    """The main frame: the visible top-level 1024 x 768 window of that name."""
    def find():
        for w in inspector.top(FRAME_TITLE):
            r = w["rect"]
            if r[2] - r[0] == 1024 and r[3] - r[1] == 768:
                return w
        return None
    return g.wait_until(find, "the main frame", deadline, interval=interval)
