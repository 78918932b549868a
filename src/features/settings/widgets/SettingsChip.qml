import QtQuick
import Tidelo.Common

// A settings choice chip (reminder style, interval): a ChoiceChip, a radio button of its row.
ChoiceChip {
}
