import QtQuick
import Kestro.Design

// The Apple logo of the Apple sign-in buttons. The holder frames it (the logo fits the frame with
// its aspect kept) and sets `color`. Screen readers skip it.
KestroIcon {
    name: "apple.logo"
    Accessible.ignored: true
}
