#include "base/ErrorHelpers.h"

#include "base/Errors.h"
#include "base/Graphemes.h"


#include <array>

namespace kestro {

namespace {

const QString kGenericFailure = QStringLiteral("処理に失敗しました。もう一度お試しください");

// A raw type path of our runtime in a description means a developer-facing text leaked through.
const QString kTypePathMarker = QStringLiteral("std::");

constexpr int kMaxShownLength = 120;

struct MessageGroup {
    std::array<const char *, 3> needles;
    const char *message;
};

// Tested in this order: a text mentioning both a network and a permission problem is a network one.
const std::array<MessageGroup, 5> kGroups = {{
    {{"network", "offline", "internet"}, "ネットワークに接続できません。接続を確認してください"},
    {{"permission", "row-level security", "rls"}, "この操作を行う権限がありません"},
    {{"duplicate", "unique", nullptr}, "すでに登録されているデータです"},
    {{"timeout", "timed out", nullptr}, "通信がタイムアウトしました。もう一度お試しください"},
    {{"storage", "bucket", nullptr}, "ファイルのアップロードに失敗しました"},
}};

bool isCancellation(std::exception_ptr error, int depth);

bool isCancellation(const std::exception &error, int depth)
{
    if (depth > 32)
        return false;
    if (const auto *own = dynamic_cast<const KestroError *>(&error)) {
        if (own->isCancellation())
            return true;
        if (own->description().contains(QLatin1String("CancellationError")))
            return true;
        return own->underlying() && isCancellation(own->underlying(), depth + 1);
    }
    return QString::fromUtf8(error.what()).contains(QLatin1String("CancellationError"));
}

bool isCancellation(std::exception_ptr error, int depth)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isCancellation(e, depth);
    } catch (...) {
        return false;
    }
}

} // namespace

bool isCancellationError(const std::exception &error)
{
    return isCancellation(error, 0);
}

bool isCancellationError(std::exception_ptr error)
{
    return isCancellation(error, 0);
}

QString errorDescription(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const KestroError *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString userFacingMessage(const std::exception &error)
{
    const QString description = errorDescription(error);
    const QString lowered = description.toLower();
    for (const auto &group : kGroups) {
        for (const char *needle : group.needles) {
            if (needle && lowered.contains(QLatin1String(needle)))
                return QString::fromUtf8(group.message);
        }
    }
    if (graphemeCount(description) > kMaxShownLength)
        return kGenericFailure;
    if (description.contains(kTypePathMarker))
        return kGenericFailure;
    return description;
}

QString userFacingMessage(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userFacingMessage(e);
    } catch (...) {
        return kGenericFailure;
    }
}

} // namespace kestro
