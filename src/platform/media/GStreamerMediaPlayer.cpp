#include "platform/media/GStreamerMediaPlayer.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>

namespace kestro {

namespace {

// playbin's "flags": audio only, with its own volume element (the sink's may be missing or
// shared with other programs). The values are playbin's GstPlayFlags.
constexpr guint kPlayAudio = 1u << 1;
constexpr guint kPlaySoftVolume = 1u << 4;

double nanosecondsToSeconds(gint64 ns)
{
    return ns > 0 ? double(ns) / double(GST_SECOND) : 0.0;
}

// GStreamer is set up once per process, on the first player; the reason it cannot be, if so.
const std::optional<QString> &gstreamerFailure()
{
    static const std::optional<QString> failure = []() -> std::optional<QString> {
        GError *error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error))
            return std::nullopt;
        QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("GStreamer cannot start");
        g_clear_error(&error);
        return message;
    }();
    return failure;
}

// An item held in memory, read by the pipeline's source on its streaming thread. The bytes never
// change once the item exists; the read offset is the streaming thread's alone but is atomic, since
// seek-data may come from the thread that sends a seek.
struct MemoryItem {
    explicit MemoryItem(QByteArray body)
        : bytes(std::move(body))
    {
    }
    const QByteArray bytes;
    std::atomic<quint64> offset{0};
};
using MemoryItemRef = std::shared_ptr<MemoryItem>;

void releaseItemRef(gpointer data)
{
    delete static_cast<MemoryItemRef *>(data);
}

void releaseItemRefClosure(gpointer data, GClosure *)
{
    releaseItemRef(data);
}

// The source asks for `length` bytes at the current offset. Buffers wrap the item's bytes
// without a copy and keep the item alive for as long as the pipeline holds them.
void needData(GstAppSrc *source, guint length, gpointer data)
{
    const MemoryItemRef &item = *static_cast<MemoryItemRef *>(data);
    const auto size = quint64(item->bytes.size());
    const quint64 offset = item->offset.load();
    if (offset >= size) {
        gst_app_src_end_of_stream(source);
        return;
    }
    const quint64 chunk = std::min<quint64>(length > 0 ? length : size, size - offset);
    GstBuffer *buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<char *>(item->bytes.constData()), gsize(size),
                                    gsize(offset), gsize(chunk), new MemoryItemRef(item), &releaseItemRef);
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + chunk;
    item->offset.store(offset + chunk);
    gst_app_src_push_buffer(source, buffer);
}

gboolean seekData(GstAppSrc *, guint64 offset, gpointer data)
{
    const MemoryItemRef &item = *static_cast<MemoryItemRef *>(data);
    if (offset > quint64(item->bytes.size()))
        return FALSE;
    item->offset.store(offset);
    return TRUE;
}

// playbin made its "appsrc://" source: it reads the item like a file, so the demuxer pulls and
// seeks in it freely.
void onSourceSetup(GstElement *, GstElement *source, gpointer data)
{
    if (!GST_IS_APP_SRC(source))
        return;
    const MemoryItemRef &item = *static_cast<MemoryItemRef *>(data);
    item->offset.store(0);
    auto *appSource = GST_APP_SRC(source);
    gst_app_src_set_stream_type(appSource, GST_APP_STREAM_TYPE_RANDOM_ACCESS);
    gst_app_src_set_size(appSource, gint64(item->bytes.size()));
    g_object_set(source, "format", GST_FORMAT_BYTES, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &needData;
    callbacks.seek_data = &seekData;
    gst_app_src_set_callbacks(appSource, &callbacks, new MemoryItemRef(item), &releaseItemRef);
}

struct MessageUnref {
    void operator()(GstMessage *message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

QString errorText(GError *error, const char *fallback)
{
    QString text = error && error->message ? QString::fromUtf8(error->message) : QString();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

} // namespace

// One item's playbin and the watch on its bus. Going away stops the pipeline on the calling (main)
// thread, which joins its streaming threads: nothing of the item runs after.
class GStreamerMediaPlayer::Pipeline {
public:
    explicit Pipeline(GstElement *element)
        : playbin(element)
        , bus(gst_element_get_bus(element))
    {
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
    ~Pipeline()
    {
        if (notifier) {
            notifier->setEnabled(false);
            // It may be the notifier whose signal is being delivered right now.
            notifier.release()->deleteLater();
        }
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        gst_object_unref(playbin);
    }

    GstStateChangeReturn setState(GstState state) const { return gst_element_set_state(playbin, state); }

    // The next message: what was set aside at the last seek first, then the bus.
    MessagePtr next()
    {
        if (!backlog.empty()) {
            MessagePtr message = std::move(backlog.front());
            backlog.pop_front();
            return message;
        }
        return MessagePtr(gst_bus_pop(bus));
    }

    // Called just before a flushing seek. A preroll finished or an end reached before it are not
    // the seek's: they are dropped, so the next preroll read is the seek's own. The rest is kept.
    void setAsideBeforeSeek()
    {
        while (GstMessage *message = gst_bus_pop(bus)) {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_ASYNC_DONE || type == GST_MESSAGE_EOS)
                gst_message_unref(message);
            else
                backlog.emplace_back(message);
        }
    }

    GstElement *const playbin;
    GstBus *const bus;
    std::unique_ptr<QSocketNotifier> notifier;
    std::deque<MessagePtr> backlog;
};

GStreamerMediaPlayer::GStreamerMediaPlayer(MediaFetchLimits limits, QObject *parent)
    : MediaPlayer(parent)
    , m_fetch(limits)
{
    connect(&m_fetch, &MediaFetch::arrived, this, &GStreamerMediaPlayer::onFetched);
    connect(&m_fetch, &MediaFetch::failed, this, &GStreamerMediaPlayer::fail);
    // A player still alive as the application goes (one left to a deferred delete) lets its
    // pipeline go first: streaming threads running on into the process's exit handlers crash.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QObject::destroyed, this, [this] {
            m_fetch.abort();
            m_pipeline.reset();
        });
    }
}

GStreamerMediaPlayer::~GStreamerMediaPlayer()
{
    // Completions belong to the owner that is destroying us; calling them now would reach into
    // a half-destroyed object.
    m_pendingSeek.reset();
    m_sentSeek.reset();
    m_fetch.abort();
    m_pipeline.reset();
}

void GStreamerMediaPlayer::setSource(const QUrl &url)
{
    dropPendingSeek();
    overtakeSentSeek();
    ++m_seekSerial;
    m_endReported = false;
    m_failed = false;
    m_rangesRefused = false;
    m_wantsPlaying = false;
    m_fetch.abort();
    unload();
    m_source = url;
    if (MediaFetch::fetches(url))
        m_fetch.start(url);
    else if (!url.isEmpty())
        startPipeline(url, {});
    reportPlaying(isPlaying());
}

QUrl GStreamerMediaPlayer::source() const
{
    return m_source;
}

void GStreamerMediaPlayer::play()
{
    m_endReported = false;
    m_wantsPlaying = true;
    // Played to its end, the item starts again from its beginning.
    if (m_atEnd && m_loaded && m_seekable && !m_failed) {
        overtakeSentSeek();
        const quint64 serial = ++m_seekSerial;
        if (sendSeek(0.0))
            m_sentSeek = SentSeek{serial, 0.0, {}};
    }
    applyState();
    reportPlaying(isPlaying());
}

void GStreamerMediaPlayer::pause()
{
    m_wantsPlaying = false;
    applyState();
    reportPlaying(isPlaying());
}

void GStreamerMediaPlayer::stop()
{
    dropPendingSeek();
    overtakeSentSeek();
    const quint64 serial = ++m_seekSerial;
    m_wantsPlaying = false;
    applyState();
    if (m_loaded && m_seekable && !m_failed && sendSeek(0.0))
        m_sentSeek = SentSeek{serial, 0.0, {}};
    reportPlaying(isPlaying());
}

void GStreamerMediaPlayer::onFetched(const QByteArray &body, bool rangesRefused)
{
    m_rangesRefused = rangesRefused;
    startPipeline(QUrl(), body);
    reportPlaying(isPlaying());
}

void GStreamerMediaPlayer::startPipeline(const QUrl &uri, QByteArray body)
{
    if (const std::optional<QString> &failure = gstreamerFailure()) {
        failLater(*failure);
        return;
    }
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        failLater(QStringLiteral("GStreamer has no playbin (gstreamer1.0-plugins-base is missing)"));
        return;
    }
    gst_object_ref_sink(playbin);
    m_pipeline = std::make_unique<Pipeline>(playbin);
    g_object_set(playbin, "flags", kPlayAudio | kPlaySoftVolume, "volume", m_volume, nullptr);
    if (uri.isEmpty()) {
        g_object_set(playbin, "uri", "appsrc://", nullptr);
        g_signal_connect_data(playbin, "source-setup", G_CALLBACK(&onSourceSetup),
                              new MemoryItemRef(std::make_shared<MemoryItem>(std::move(body))), &releaseItemRefClosure,
                              GConnectFlags(0));
    } else {
        g_object_set(playbin, "uri", uri.toEncoded().constData(), nullptr);
    }
    GPollFD pollFd{};
    gst_bus_get_pollfd(m_pipeline->bus, &pollFd);
    m_pipeline->notifier = std::make_unique<QSocketNotifier>(qintptr(pollFd.fd), QSocketNotifier::Read);
    connect(m_pipeline->notifier.get(), &QSocketNotifier::activated, this, &GStreamerMediaPlayer::onBusMessages);
    // Prerolls: the item's duration and seekability are known once it is paused on its first
    // sample. play() and seeks asked for meanwhile are applied then.
    if (m_pipeline->setState(GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The pipeline has posted why; read it a turn later, never from inside setSource().
        const Pipeline *failed = m_pipeline.get();
        QTimer::singleShot(0, this, [this, failed] {
            if (m_pipeline.get() != failed)
                return;
            const QPointer<GStreamerMediaPlayer> self(this);
            onBusMessages();
            if (self && m_pipeline.get() == failed)
                fail(QStringLiteral("The media cannot be played"));
        });
    }
}

void GStreamerMediaPlayer::unload()
{
    m_pipeline.reset();
    m_loaded = false;
    m_seekable = false;
    m_atEnd = false;
    m_lastPosition = 0.0;
    if (m_duration != 0.0) {
        m_duration = 0.0;
        emit durationChanged(0.0);
    }
}

void GStreamerMediaPlayer::onBusMessages()
{
    const QPointer<GStreamerMediaPlayer> self(this);
    // A handler may replace the item (or destroy this player, through a signal): each message is
    // read from the pipeline that is current then.
    while (self && m_pipeline) {
        const MessagePtr message = m_pipeline->next();
        if (!message)
            return;
        switch (GST_MESSAGE_TYPE(message.get())) {
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message.get(), &error, &debug);
            const QString text = errorText(error, "The media cannot be played");
            qCDebug(log::media) << "pipeline error:" << text << (debug ? debug : "");
            g_clear_error(&error);
            g_free(debug);
            fail(text);
            break;
        }
        case GST_MESSAGE_WARNING: {
            GError *warning = nullptr;
            gst_message_parse_warning(message.get(), &warning, nullptr);
            qCDebug(log::media) << "pipeline warning:" << errorText(warning, "");
            g_clear_error(&warning);
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            onPrerolled();
            break;
        case GST_MESSAGE_EOS:
            onEndOfStream();
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            if (readDuration())
                emit durationChanged(m_duration);
            break;
        case GST_MESSAGE_CLOCK_LOST:
            // The sink that gave the clock went (a device unplugged): a new one is chosen by
            // going through paused.
            if (m_wantsPlaying && m_loaded && !m_atEnd) {
                m_pipeline->setState(GST_STATE_PAUSED);
                m_pipeline->setState(GST_STATE_PLAYING);
            }
            break;
        default:
            break;
        }
    }
}

void GStreamerMediaPlayer::onPrerolled()
{
    if (m_loaded) {
        if (m_sentSeek)
            finishSentSeek();
        return;
    }
    m_loaded = true;
    GstQuery *query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(m_pipeline->playbin, query))
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    m_seekable = seekable;
    // Known before the kept seek is applied: a target past the end means the end.
    const bool lengthChanged = readDuration();
    if (auto pending = std::exchange(m_pendingSeek, std::nullopt)) {
        if (isSeekable())
            applySeek(std::move(*pending));
        else
            completeSeekLater(std::move(pending->completion), false);
    }
    applyState();
    if (lengthChanged)
        emit durationChanged(m_duration);
}

void GStreamerMediaPlayer::onEndOfStream()
{
    // A seek to the end arrives there.
    if (m_sentSeek)
        finishSentSeek();
    dropPendingSeek();
    const double reached = position();
    m_atEnd = true;
    m_wantsPlaying = false;
    m_lastPosition = std::max(reached, m_duration);
    applyState();
    const QPointer<GStreamerMediaPlayer> self(this);
    reportPlaying(isPlaying());
    if (self && !m_endReported) {
        m_endReported = true;
        emit progress(position(), duration());
        if (self)
            emit ended();
    }
}

bool GStreamerMediaPlayer::readDuration()
{
    gint64 ns = 0;
    if (!m_pipeline || !gst_element_query_duration(m_pipeline->playbin, GST_FORMAT_TIME, &ns))
        return false;
    const double seconds = sanitizedSeconds(nanosecondsToSeconds(ns));
    if (seconds == m_duration)
        return false;
    m_duration = seconds;
    return true;
}

void GStreamerMediaPlayer::applyState()
{
    // Before its first preroll the pipeline stays paused: a seek kept for the load is applied
    // before anything plays.
    if (!m_pipeline || !m_loaded || m_failed)
        return;
    const bool playing = m_wantsPlaying && !m_atEnd;
    m_pipeline->setState(playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void GStreamerMediaPlayer::seek(double seconds, SeekCompletion completion)
{
    PendingSeek request{seconds, std::move(completion)};
    if (m_failed) {
        completeSeekLater(std::move(request.completion), false);
        return;
    }
    if (!m_loaded) {
        dropPendingSeek();
        ++m_seekSerial;
        m_pendingSeek = std::move(request);
        return;
    }
    applySeek(std::move(request));
}

void GStreamerMediaPlayer::applySeek(PendingSeek seek)
{
    overtakeSentSeek();
    const quint64 serial = ++m_seekSerial;
    if (!isSeekable()) {
        completeSeekLater(std::move(seek.completion), false);
        return;
    }
    const double target = sanitizedSeconds(seek.target, duration());
    m_endReported = false;
    if (!sendSeek(target)) {
        completeSeekLater(std::move(seek.completion), false);
        return;
    }
    m_sentSeek = SentSeek{serial, target, std::move(seek.completion)};
}

bool GStreamerMediaPlayer::sendSeek(double target)
{
    if (!m_pipeline)
        return false;
    const auto at = gint64(std::llround(target * double(GST_SECOND)));
    m_pipeline->setAsideBeforeSeek();
    if (!m_pipeline->backlog.empty())
        QMetaObject::invokeMethod(this, &GStreamerMediaPlayer::onBusMessages, Qt::QueuedConnection);
    const bool sent = gst_element_seek(m_pipeline->playbin, 1.0, GST_FORMAT_TIME,
                                       GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                                       at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    if (!sent)
        return false;
    m_lastPosition = target;
    // Left the end: play() continues from here, and the end is reached (and reported) anew.
    if (m_atEnd) {
        m_atEnd = false;
        applyState();
    }
    return true;
}

void GStreamerMediaPlayer::finishSentSeek()
{
    SentSeek sent = *std::exchange(m_sentSeek, std::nullopt);
    m_lastPosition = sent.target;
    if (!sent.completion)
        return;
    // Completions run a turn later, and report finished only while nothing newer happened.
    QTimer::singleShot(0, this, [this, serial = sent.serial, completion = std::move(sent.completion)] {
        completion(serial == m_seekSerial && !m_failed);
    });
}

void GStreamerMediaPlayer::overtakeSentSeek()
{
    if (auto sent = std::exchange(m_sentSeek, std::nullopt))
        completeSeekLater(std::move(sent->completion), false);
}

void GStreamerMediaPlayer::dropPendingSeek()
{
    if (auto pending = std::exchange(m_pendingSeek, std::nullopt))
        completeSeekLater(std::move(pending->completion), false);
}

double GStreamerMediaPlayer::position() const
{
    // A seek under way stands at its target; so does the end, at the item's length.
    if (m_sentSeek || m_atEnd || !m_loaded || !m_pipeline)
        return m_lastPosition;
    gint64 ns = 0;
    if (gst_element_query_position(m_pipeline->playbin, GST_FORMAT_TIME, &ns) && ns >= 0)
        m_lastPosition = sanitizedSeconds(nanosecondsToSeconds(ns), m_duration);
    return m_lastPosition;
}

double GStreamerMediaPlayer::duration() const
{
    return m_duration;
}

bool GStreamerMediaPlayer::isPlaying() const
{
    return !m_failed && m_wantsPlaying && !m_atEnd && (m_fetch.isRunning() || m_pipeline);
}

bool GStreamerMediaPlayer::isSeekable() const
{
    return m_loaded && m_seekable && !m_rangesRefused && !m_failed;
}

void GStreamerMediaPlayer::setVolume(double volume)
{
    m_volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    if (m_pipeline)
        g_object_set(m_pipeline->playbin, "volume", m_volume, nullptr);
}

double GStreamerMediaPlayer::volume() const
{
    return m_volume;
}

void GStreamerMediaPlayer::fail(const QString &message)
{
    if (m_failed)
        return;
    m_failed = true;
    // Nothing of the item runs on; where it stood stays readable.
    if (m_pipeline) {
        (void)position();
        m_pipeline.reset();
    }
    dropPendingSeek();
    overtakeSentSeek();
    ++m_seekSerial;
    const QPointer<GStreamerMediaPlayer> self(this);
    reportPlaying(isPlaying());
    // The URL may carry a signed token; the source is not logged.
    qCWarning(log::media) << "media failed:" << message;
    if (self)
        emit failed(message);
}

void GStreamerMediaPlayer::failLater(const QString &message)
{
    const QUrl item = m_source;
    QTimer::singleShot(0, this, [this, item, message] {
        if (m_source == item && !m_pipeline && !m_fetch.isRunning())
            fail(message);
    });
}

} // namespace kestro
