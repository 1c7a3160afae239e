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


def thread_stacks(pid, seconds=60):
    """Every thread's stack of the running process pid, as gdb prints them; a line saying
    why when they cannot be had. Taken before a conversion that ran out of time is killed:
    a hang seen once under load may not come again."""
    import subprocess
    try:
        result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                                 "-ex", "thread apply all bt"],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                timeout=seconds)
        return result.stdout + result.stderr
    except (OSError, subprocess.TimeoutExpired) as error:
        return "no stacks: %s\n" % error
