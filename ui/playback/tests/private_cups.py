"""A CUPS scheduler of a test's own: its own configuration, spool, socket
and output folder, with a CUPS-PDF queue and a queue that writes the raw
job to a file. The caller runs in a mount namespace of its own: the
folder's configuration is bound over /etc/cups there (the CUPS-PDF backend
reads its settings only from there), so nothing of the machine's printing
changes and no job leaves the folder. Network printers are never looked
for (no browsing, no network listener).
"""
import os
import signal
import subprocess
import time

PDF_PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"


class PrivateCups:
    def __init__(self, base):
        self.base = base
        self.etc = os.path.join(base, "etc")
        self.out = os.path.join(base, "out")
        self.socket = os.path.join(base, "cups.sock")
        for d in ("etc", "etc/ppd", "spool", "tmp", "cache", "state", "log", "out", "pdfspool"):
            os.makedirs(os.path.join(base, d), exist_ok=True)
        self._write("cupsd.conf", """Listen %s
LogLevel info
Browsing Off
DefaultAuthType None
WebInterface No
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""" % self.socket)
        self._write("cups-files.conf", """ServerRoot /etc/cups
RequestRoot {b}/spool
TempDir {b}/tmp
CacheDir {b}/cache
StateDir {b}/state
ErrorLog {b}/log/error_log
AccessLog {b}/log/access_log
PageLog {b}/log/page_log
FileDevice Yes
SystemGroup root
""".format(b=base))
        self._write("cups-pdf.conf", "Out %s\nAnonDirName %s\nSpool %s\nLabel 0\nUserPrefix\n" % (
            self.out, self.out, os.path.join(base, "pdfspool")))
        self._write("client.conf", "ServerName %s\n" % self.socket)
        subprocess.run(["mount", "--bind", self.etc, "/etc/cups"], check=True)
        self.env = dict(os.environ, CUPS_SERVER=self.socket)
        self.proc = subprocess.Popen(["cupsd", "-f", "-c", "/etc/cups/cupsd.conf", "-s", "/etc/cups/cups-files.conf"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while self.run("lpstat", "-r", check=False).returncode != 0:
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError("the private cupsd did not start")
            time.sleep(0.2)

    def _write(self, name, text):
        with open(os.path.join(self.etc, name), "w") as f:
            f.write(text)

    def run(self, *cmd, check=True):
        return subprocess.run(list(cmd), env=self.env, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)

    def admin(self, *args):
        """lpadmin with args. A cupsd that already answers lpstat may still
        refuse a new queue for a moment on a loaded machine: a few tries,
        then the error lpadmin gave."""
        for attempt in range(5):
            r = self.run("lpadmin", *args, check=False)
            if r.returncode == 0:
                return
            time.sleep(1)
        raise AssertionError("lpadmin %s: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))

    def add_pdf_queue(self, name):
        self.admin("-p", name, "-E", "-v", "cups-pdf:/", "-P", PDF_PPD)

    def add_file_queue(self, name, path):
        self.admin("-p", name, "-E", "-v", "file://" + path, "-P", PDF_PPD)

    def set_default(self, name):
        self.run("lpadmin", "-d", name)

    def pdfs(self):
        return sorted(os.path.join(self.out, f) for f in os.listdir(self.out) if f.endswith(".pdf"))

    def spooled(self):
        """The documents as the programs handed them over, by job."""
        spool = os.path.join(self.base, "spool")
        return sorted(os.path.join(spool, f) for f in os.listdir(spool) if f.startswith("d"))

    def wait_idle(self, deadline=120):
        end = time.monotonic() + deadline
        while self.run("lpstat", "-o", check=False).stdout.strip():
            if time.monotonic() > end:
                raise AssertionError("jobs still queued: %s" % self.run("lpstat", "-o", check=False).stdout)
            time.sleep(0.3)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=20)
        subprocess.run(["umount", "-l", "/etc/cups"], check=False)
