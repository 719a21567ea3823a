"""Deciphering of the 32-byte credential block (user-ID field, password field).

The key and start vector come from the shared key file: 64 hexadecimal digits,
the start vector first, then the key. Nothing is compiled in.
"""
import base64
import binascii
import re

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


class KeyFileError(ValueError):
    pass


class CredentialKey:
    def __init__(self, iv, key):
        if len(iv) != 16 or len(key) != 16:
            raise KeyFileError("start vector and key must be 16 bytes each")
        self.iv = iv
        self.key = key

    @classmethod
    def from_file(cls, path):
        try:
            with open(path, "r", encoding="ascii") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            raise KeyFileError(f"key file {path}: {e}") from None
        return cls.from_text(text, path)

    @classmethod
    def from_text(cls, text, origin="key"):
        digits = re.sub(r"\s+", "", text)
        if not re.fullmatch(r"[0-9A-Fa-f]{64}", digits):
            raise KeyFileError(f"{origin}: expected 64 hexadecimal digits (start vector, then key)")
        raw = binascii.unhexlify(digits)
        return cls(raw[:16], raw[16:])

    def decrypt_block(self, data):
        if len(data) % 16:
            raise ValueError("cipher text is not a whole number of blocks")
        d = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).decryptor()
        return d.update(data) + d.finalize()


class CredentialError(ValueError):
    pass


def _field_text(field):
    text = field.split(b"\0", 1)[0]
    return text.decode("latin-1")


def decode_credentials(key, text):
    """base64 text of the 32-byte block -> (user id, password).

    Anything but 44 characters of base64 that decode to exactly 32 bytes is
    refused, so a garbled or hostile header never reaches the cipher.
    """
    if isinstance(text, bytes):
        try:
            text = text.decode("ascii")
        except UnicodeDecodeError:
            raise CredentialError("credential block is not ASCII") from None
    text = text.strip()
    if len(text) != 44:
        raise CredentialError(f"credential block has {len(text)} characters, not 44")
    try:
        raw = base64.b64decode(text, validate=True)
    except binascii.Error:
        raise CredentialError("credential block is not base64") from None
    if len(raw) != 32:
        raise CredentialError(f"credential block decodes to {len(raw)} bytes, not 32")
    plain = key.decrypt_block(raw)
    return _field_text(plain[:16]), _field_text(plain[16:])
