import QtQuick
import Tidelo.Common

// The assistant's avatar: the mascot cut to a circle on a light-blue disc.
Rectangle {
    property int size: 32

    width: size
    height: size
    radius: size / 2
    color: AppColors.primaryLight

    RoundPicture {
        anchors.fill: parent
        source: ":/assets/images/mascot.png"
    }
}
