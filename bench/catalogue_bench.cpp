// Catalogue list answers to records: the 100,000-movie get_vod_streams body
// and the 30,000-channel get_live_streams body of ../shared/bench/gen_catalog.py,
// against simdjson's parse-only time on the same bytes.
//
//   python3 ../shared/bench/gen_catalog.py --out BUILD/bench-data
//   ZELMORA_BENCH_DATA=BUILD/bench-data BUILD/bench/catalogue_bench
//
// Before the timed runs it reports the first (cold) decode in this process
// and the heap held by the 100,000 movie records.

#include "bench_data.h"
#include "core/log.h"
#include "services/xtream_json.h"

#include <QByteArray>
#include <QFile>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

void parseOnly(benchmark::State &state, const char *file)
{
    const QByteArray &bytes = bench::data(file);
    const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

template <typename T>
void records(benchmark::State &state, const char *file, const char *label)
{
    const QByteArray &bytes = bench::data(file);
    size_t count = 0;
    std::vector<T> previous;
    for (auto _ : state) {
        QStringList log;
        auto items = xtream::parseLargeJsonResponse<T>(bytes, QString::fromLatin1(label), &T::fromJson,
                                                       xtream::LineLog(&log));
        count = items.size();
        benchmark::DoNotOptimize(items.data());
        // Freeing the records of the run before is not part of decoding.
        state.PauseTiming();
        previous = std::move(items);
        state.ResumeTiming();
    }
    state.counters["records"] = double(count);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_VodParseOnly(benchmark::State &s) { parseOnly(s, "vod_100k.json"); }
void BM_VodRecords(benchmark::State &s) { records<VodItem>(s, "vod_100k.json", "movies"); }
void BM_LiveParseOnly(benchmark::State &s) { parseOnly(s, "live_30k.json"); }
void BM_LiveRecords(benchmark::State &s) { records<Channel>(s, "live_30k.json", "live streams"); }

BENCHMARK(BM_VodParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VodRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LiveParseOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LiveRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The first decode in this process, and the heap its records hold.
void coldAndMemory()
{
    const QByteArray &bytes = bench::data("vod_100k.json");
    const size_t before = heapInUse();
    const auto t0 = std::chrono::steady_clock::now();
    QStringList log;
    auto items = xtream::parseLargeJsonResponse<VodItem>(bytes, QStringLiteral("movies"), &VodItem::fromJson,
                                                         xtream::LineLog(&log));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const size_t after = heapInUse();
    std::printf("cold: first decode of vod_100k.json into %zu VodItem records: %.1f ms\n", items.size(), ms);
    std::printf("memory: %zu VodItem records hold %.1f MB of heap (body of %.1f MB not counted)\n", items.size(),
                double(after - before) / (1024.0 * 1024.0), double(bytes.size()) / (1024.0 * 1024.0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    bench::prepareProcess();

    coldAndMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
