#pragma once

// What every benchmark shares: the catalogue answers of
// ../shared/bench/gen_catalog.py (folder in ZELMORA_BENCH_DATA) and the
// process set-up the player uses.

#include "core/log.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <malloc.h>
#include <string>

namespace bench {

inline QString dataDir()
{
    const QByteArray env = qgetenv("ZELMORA_BENCH_DATA");
    return env.isEmpty() ? QStringLiteral("bench-data") : QString::fromLocal8Bit(env);
}

// The bytes of a generated answer, read once per process; exits when missing.
inline const QByteArray &data(const char *name)
{
    static std::map<std::string, QByteArray> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile f(dataDir() + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "missing %s/%s: run gen_catalog.py --out DIR and set ZELMORA_BENCH_DATA\n",
                         qPrintable(dataDir()), name);
            std::exit(2);
        }
        it = cache.emplace(name, f.readAll()).first;
    }
    return it->second;
}

// As the player does: glibc must not hand freed heap back to the kernel, and
// one heap serves every thread. No log output.
inline void prepareProcess()
{
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
    setLogStream(nullptr);
}

} // namespace bench
