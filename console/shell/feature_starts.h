// The starts and stops that both command bars make the same way: screen sharing (with the
// Sharing Mode Selection dialog unless the user skips it) and voice chat (through the video
// plug-in while video runs). Each checks the plug-ins on the console's worker and acts on the
// GUI thread; nothing here waits for netsession.
#pragma once

namespace console {

class CMainFrame;

// running: stops slot 4 when its plug-in is active. Otherwise, with slot 4 idle, asks for the
// sharing mode unless SharingSkipDlg is set, and on OK (or without the dialog) starts desktop
// sharing (kind 1) or application sharing (kind 2) as SharingStart says.
void ToggleScreenSharing(CMainFrame& frame, bool running);

// In the video plug-in's AVI player mode: the warning only. running: stops slot 2 when its
// plug-in is active, else voice carried by video (UM_VOICE_STOPPED). Otherwise: voice through
// video when slot 10 is active (UM_VOICE_STARTED 0), else slot 2 starts when idle.
void ToggleVoice(CMainFrame& frame, bool running);

}  // namespace console
