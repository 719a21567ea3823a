"""The request log: one JSON object per line, flushed as it is written, so a
test can read what the cameras saw while the simulator runs."""
import json
import threading
import time


class RequestLog:
    def __init__(self, path=None):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, camera, proto, event, **fields):
        entry = {"t": round(time.time(), 3), "camera": camera, "proto": proto, "event": event}
        entry.update(fields)
        line = json.dumps(entry, ensure_ascii=True, sort_keys=False)
        with self._lock:
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None
