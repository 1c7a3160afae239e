#!/usr/bin/python3
"""Runs the five outside PDF tools (folvane-outsidetools) over every PDF of the developer
corpus and checks each output with independent readers: qpdf --check for all, pdftotext
for the watermark, qpdf --json for the bookmark and the stamp, qpdf --show-attachment for
the attachment and pdfsig for the signature. Prints one line per file and tool, then the
totals.

usage: corpus-check.py BUILD_BIN_DIR [CORPUS_DIR]
"""
import os
import re
import subprocess
import sys
import tempfile
import time


def run(args, env=None):
    done = subprocess.run(args, capture_output=True, env=env, timeout=600)
    return done.returncode, done.stdout.decode('utf-8', 'replace') + done.stderr.decode('utf-8', 'replace')


def qpdf_ok(path):
    status, out = run(['qpdf', '--check', path])
    return status in (0, 3) and 'No syntax or stream encoding errors' in out


def page_count(path):
    status, out = run(['pdfinfo', path])
    found = re.search(r'Pages:\s+(\d+)', out)
    return int(found.group(1)) if found else -1


def main():
    bin_dir = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', '..', '..', 'shared', 'corpus-dev')
    tool = os.path.join(bin_dir, 'folvane-outsidetools')
    work = tempfile.mkdtemp(prefix='outsidetools-')
    key, cert, p12 = (os.path.join(work, n) for n in ('key.pem', 'cert.pem', 'id.p12'))
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj', '/CN=Corpus Signer',
         '-keyout', key, '-out', cert])
    run(['openssl', 'pkcs12', '-export', '-inkey', key, '-in', cert, '-out', p12, '-passout', 'pass:corpus'])
    attachment = os.path.join(work, 'payload.bin')
    with open(attachment, 'wb') as f:
        f.write(os.urandom(4096))
    # Leaks are the tests' business; LeakSanitizer's tracer can fail at exit on a busy
    # machine, which would count a written output as a failure.
    env = dict(os.environ, FOLVANE_CERT_PASSWORD='corpus', ASAN_OPTIONS='detect_leaks=0')

    files = sorted(os.path.join(root, name) for root, _, names in os.walk(corpus) for name in names
                   if name.endswith('.pdf'))
    totals = {}
    for path in files:
        name = os.path.relpath(path, corpus)
        pages = page_count(path)
        # Content errors of the source stay as they are; only new errors count.
        source_ok = qpdf_ok(path)
        for kind, args in (
                ('watermark', ['watermark', '--text', 'CORPUSMARK']),
                ('bookmark', ['bookmark', '--title', 'Corpus bookmark', '--page', '1']),
                ('stamp', ['stamp', '--text', 'CORPUSSTAMP']),
                ('attach', ['attach', '--file', attachment, '--description', 'corpus payload']),
                ('sign', ['sign', '--certificate', p12, '--reason', 'corpus'])):
            out = os.path.join(work, 'out.pdf')
            if os.path.exists(out):
                os.remove(out)
            started = time.monotonic()
            status, message = run([tool] + args + ['-o', out, path], env)
            seconds = time.monotonic() - started
            if status != 0:
                lines = message.strip().splitlines() or ['(no message)']
                verdict = 'refused: ' + lines[0]
                if os.path.exists(out):
                    verdict = f'BAD: status {status} but output written: ' + ' | '.join(lines[:3])
            elif source_ok and not qpdf_ok(out):
                verdict = 'BAD: qpdf --check fails'
            elif page_count(out) != pages:
                verdict = 'BAD: page count changed'
            else:
                verdict = 'ok'
                if kind == 'watermark':
                    _, text = run(['pdftotext', '-raw', '-f', '1', '-l', '1', out, '-'])
                    if 'CORPUSMARK' not in re.sub(r'\s', '', text):
                        verdict = 'BAD: watermark not in pdftotext'
                elif kind == 'bookmark':
                    _, text = run(['qpdf', '--json', '--json-key=outlines', out])
                    if 'Corpus bookmark' not in text:
                        verdict = 'BAD: bookmark missing'
                elif kind == 'stamp':
                    _, text = run(['qpdf', '--json=1', '--json-key=objects', out])
                    if text.count('"/Subtype": "/Stamp"') < pages:
                        verdict = 'BAD: stamps missing'
                elif kind == 'attach':
                    shown = subprocess.run(['qpdf', '--show-attachment=payload.bin', out], capture_output=True).stdout
                    with open(attachment, 'rb') as f:
                        if shown != f.read():
                            verdict = 'BAD: attachment differs'
                elif kind == 'sign':
                    _, text = run(['pdfsig', out])
                    if 'Signature is Valid.' not in text or 'Total document signed' not in text:
                        verdict = 'BAD: signature does not verify'
            print(f'{name:34} {kind:9} {seconds:6.2f}s {verdict}', flush=True)
            key_name = verdict if verdict == 'ok' or verdict.startswith('BAD') else 'refused'
            totals[(kind, key_name)] = totals.get((kind, key_name), 0) + 1
    print()
    for (kind, verdict), count in sorted(totals.items()):
        print(f'{kind:9} {verdict:40} {count}')
    bad = sum(count for (kind, verdict), count in totals.items() if verdict.startswith('BAD'))
    print(f'files={len(files)} bad={bad}')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
