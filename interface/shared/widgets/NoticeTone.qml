import QtQml

// Colouring of a NoticeCard: NoticeTone.Information, .Warning or .Error.
QtObject {
    enum Tone { Information, Warning, Error }
}
