#include "FuzzInput.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace kestro::fuzz {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, qUtf8Printable(detail));
    std::abort();
}

} // namespace kestro::fuzz

// Qt's image plugins and locale data want an application object; one for the whole run.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int count = 1;
    static char name[] = "kestro-fuzz";
    static char *args[] = {name, nullptr};
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance())
        new QCoreApplication(count, args);
    return 0;
}
