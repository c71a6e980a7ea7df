// Test helper: writes key_N = N into a preferences store forever, printing N
// after each write has returned. The durability test kills it with SIGKILL.
#include "core/preferences_store.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    PreferencesStore store(QString::fromLocal8Bit(argv[1]));
    for (qint64 i = 0;; ++i) {
        store.setInt(QStringLiteral("key_%1").arg(i), i);
        store.setString(QStringLiteral("text"), QString(200, QChar(u'x')) + QString::number(i));
        std::printf("%lld\n", static_cast<long long>(i));
        std::fflush(stdout);
    }
}
