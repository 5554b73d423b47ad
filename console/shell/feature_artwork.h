// The console's own artwork for its feature buttons: one pictogram per feature, painted in the
// colours of the button's look (available, running, unavailable), with a darker pressed
// picture. The command bars and the attendee list's role buttons use it; nothing is loaded
// from files.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace console {

enum class Glyph {
    Desktop,
    Voice,
    Video,
    Polling,
    Files,
    CoBrowse,
    Chat,
    Recorder,
    RemoteControl,
    FileTransfer,
    Recovery,
    SystemInfo,
    Reboot,
    // The attendee list's role buttons.
    Options,
    Hand,
    ThumbUp,
    ThumbDown,
    Mouse,
    Marker,
    Microphone,
    Camera,
    DoorOpen,
    DoorClosed,
    PadlockOpen,
    PadlockClosed,
};

enum class ButtonLook { Available, Running, Unavailable };

// The picture of a glyph in a look; `pressed` gives the down picture.
QPixmap FeaturePicture(Glyph glyph, ButtonLook look, bool pressed, QSize size);

// An icon whose normal mode holds the up picture, whose active and selected modes hold the
// down picture, and whose disabled mode holds the unavailable picture.
QIcon FeatureIcon(Glyph glyph, ButtonLook look, QSize size);

}  // namespace console
