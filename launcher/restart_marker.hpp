// launcher/restart_marker.hpp — the server's restart request: RESTART_FILE, which counts
// only as a plain file. Anything else found under that name (a folder, a link, a pipe) is
// reported once and left where it is. Main thread only.
#pragma once

namespace bv::launcher {

class RestartMarker {
 public:
  // True when a restart request is waiting.
  bool present();
  // Deletes the request; one already gone is fine, and anything but a file stays.
  void take() const;

 private:
  bool reported_ = false;  // about the thing there that is not a file
};

}  // namespace bv::launcher
