"""The PDF files the corpus tools run over by default: the sample and every PDF of the
developer corpus, folder by folder in name order."""

import os

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.abspath(os.path.join(SOURCE, "..", "shared", "corpus-dev"))


def default_files():
    files = [os.path.join(SOURCE, "resources", "samples", "sample.pdf")]
    for folder in sorted(os.listdir(CORPUS)):
        path = os.path.join(CORPUS, folder)
        if os.path.isdir(path):
            files.extend(os.path.join(path, name) for name in sorted(os.listdir(path))
                         if name.endswith(".pdf"))
    return files


# The user passwords of the encrypted corpus files (from the corpus README).
PASSWORDS = {
    "rc4-40.pdf": "asdfzxcv",
    "rc4-128.pdf": "test",
    "aes128.pdf": "sup",
    "aes256.pdf": "password",
    "aes256-user-owner.pdf": "reader",
}
