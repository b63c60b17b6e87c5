/*
 * Writes the upload tests' audio fixtures: a WAV made by writeWav and then reopened with TagLib to
 * add an ID3v2 chunk, and a FLAC that is only a hand-built STREAMINFO header, to which TagLib adds
 * a Vorbis comment and a picture block. Empty text values get no frame or field, but every lyrics
 * entry gets one of its own. Both writers first create the file themselves and then let TagLib
 * reopen and save it, and they return false if either step fails. jpegBytes and pngBytes give
 * signature bytes padded with filler, to be used as picture payloads.
 */
#include "AudioFixtures.h"

#include "support/Wav.h"

#include <QFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>

namespace kestro::test {

namespace {

TagLib::String utf8(const QString &text)
{
    // toStdString yields UTF-8 bytes, so TagLib has to be told to decode them as UTF8.
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

TagLib::ByteVector vector(const QByteArray &bytes)
{
    // The length is passed explicitly, so embedded zero bytes are kept.
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

void addText(TagLib::ID3v2::Tag *tag, const char *id, const QString &value)
{
    // An empty value writes no frame at all, which matches the rule in AudioTags.
    if (value.isEmpty())
        return;
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(utf8(value));
    // Once added, the frame is owned by the tag, so it is not deleted here.
    tag->addFrame(frame);
}

// "fLaC" and a last-block STREAMINFO: 4096-sample blocks, 44.1 kHz, 16-bit stereo, the sample
// count for `seconds`, no MD5.
QByteArray flacHeader(double seconds)
{
    // For example, 3.5 s gives llround(154350.0) = 154350 samples, and only the low 36 bits of
    // that are stored.
    const quint64 samples = quint64(std::llround(seconds * 44100));
    QByteArray out("fLaC");
    // Block header: one flag byte, then a three-byte length of 34, which is the size of `info`.
    out.append(char(0x80)).append(char(0)).append(char(0)).append(char(34));
    QByteArray info(34, '\0');
    info[0] = char(0x10);
    info[2] = char(0x10);   // min and max block size 4096
    // sample rate (20 bits) | channels - 1 (3 bits) | bits - 1 (5 bits) | total samples (36 bits)
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | (samples & 0xFFFFFFFFFULL);
    // Stores packed big-endian in bytes 10 to 17; the bytes after it stay zero, so the MD5 is left
    // empty.
    for (int i = 0; i < 8; ++i)
        info[10 + i] = char((packed >> (56 - 8 * i)) & 0xFF);
    out.append(info);
    return out;
}

} // namespace

QByteArray jpegBytes(int size)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    // qMax stops sizes under 4 from going negative; in that case the result is just the four
    // prefix bytes.
    bytes.append(QByteArray(qMax(size - 4, 0), 'j'));
    return bytes;
}

QByteArray pngBytes(int size)
{
    QByteArray bytes("\x89PNG\r\n\x1A\n", 8);
    bytes.append(QByteArray(qMax(size - 8, 0), 'p'));
    return bytes;
}

bool writeTaggedWav(const QString &path, const AudioTags &tags)
{
    // writeWav produces the audio; TagLib then reopens the same path to add the tags.
    if (!writeWav(path, {.seconds = tags.seconds}))
        return false;
    // encodeName converts the path to the platform's file-name encoding for TagLib's char path.
    TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    addText(tag, "TIT2", tags.title);
    addText(tag, "TALB", tags.album);
    addText(tag, "TCON", tags.genre);
    if (!tags.comment.isEmpty()) {
        auto *comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        // Both the comment frame and the lyrics frames carry the "jpn" language code.
        comment->setLanguage("jpn");
        comment->setText(utf8(tags.comment));
        tag->addFrame(comment);
    }
    // There is no emptiness check here, so every lyrics text, blank ones included, becomes its own
    // frame.
    for (const QString &text : tags.lyrics) {
        auto *lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        lyrics->setLanguage("jpn");
        lyrics->setText(utf8(text));
        tag->addFrame(lyrics);
    }
    if (!tags.picture.isEmpty()) {
        auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
        // The picture is always labelled JPEG, whatever its bytes are.
        picture->setMimeType("image/jpeg");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(vector(tags.picture));
        tag->addFrame(picture);
    }
    // Only the ID3v2 tag type is saved.
    return file.save(TagLib::RIFF::WAV::File::ID3v2);
}

bool writeTaggedFlac(const QString &path, const AudioTags &tags)
{
    {
        // The QFile lives in its own scope, so it is closed before TagLib opens the path and the
        // header is already on disk.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(flacHeader(tags.seconds)) < 0)
            return false;
    }
    TagLib::FLAC::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    // Passing true creates the comment when the stream has none.
    TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
    // Passing false appends instead of replacing, so repeated LYRICS fields all stay; empty values
    // are skipped.
    const auto field = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            comment->addField(key, utf8(value), false);
    };
    field("TITLE", tags.title);
    field("ALBUM", tags.album);
    field("GENRE", tags.genre);
    field("DESCRIPTION", tags.comment);
    for (const QString &text : tags.lyrics)
        field("LYRICS", text);
    if (!tags.picture.isEmpty()) {
        auto *picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        // The picture is always labelled PNG, whatever its bytes are.
        picture->setMimeType("image/png");
        picture->setData(vector(tags.picture));
        file.addPicture(picture);
    }
    return file.save();
}

} // namespace kestro::test
