// A fleet of installers against a server outage and its recovery: the requests per second the
// server sees, before and after paced retries. Each client is the install workflow's download
// loop (attempts 1 to 4 back to back, from the fifth on the failure box, the user's click and
// the 10000 ms pause) around download_file's calls (3000 ms budget, a probe, 4 workers, the
// wait loop's 100 ms period). The new engine's pauses and its rule of what is transient come
// from the engine's own code (retry_policy); the old engine sent the next request at once and
// took a refused probe for final. Clients are independent, so they are simulated one after
// another and only the histogram is kept: any number fits in memory.
//   fleet_model [clients] [outage_s]     (defaults 1000000 and 180)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "retry_policy.h"

namespace {

constexpr double budget_s = 3.0;  // the workflow's timeout_ms
constexpr double period_s = 0.1;  // the wait loop's progress_interval_ms
constexpr double pause_s = 10.0;  // the workflow's pause after a failed attempt from the fifth
constexpr int workers = 4;        // thread_count
constexpr int silent_attempts = 4;
constexpr double segments_left = 100;  // of the package when the server is back (25 MiB)
constexpr double segment_s = 0.25;     // one 256 KiB segment per worker at 1 MiB/s

struct scenario {
    const char* name;
    double request_s;          // how long one failed request takes
    util::request_error code;  // the transport failure (ok: an HTTP answer)
    long status;               // the HTTP answer of a failure
    bool probe_answered;       // the probe gets an answer during the outage (any answer is one)
};

struct histogram {
    explicit histogram(double horizon_s) : bins(static_cast<size_t>(horizon_s) + 1, 0.0) {}
    void add(double t, double n = 1) {
        if (t >= 0 && t < static_cast<double>(bins.size())) {
            bins[static_cast<size_t>(t)] += n;
        }
    }
    // rate requests per second from a to b
    void add_rate(double a, double b, double rate) {
        a = std::max(a, 0.0);
        while (a < b && a < static_cast<double>(bins.size())) {
            const double edge = std::min(b, static_cast<double>(static_cast<int64_t>(a) + 1));
            add(a, (edge - a) * rate);
            a = edge;
        }
    }
    std::vector<double> bins;
};

// A small random generator for the model's own draws (the engine's pacer has its own).
struct model_random {
    uint64_t s;
    double uniform() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

struct client_model {
    const scenario& sc;
    double outage_s;
    bool paced;
    histogram& h;
    model_random rnd;
    uint64_t seed;

    bool up(double t) const { return t < 0 || t >= outage_s; }

    bool failure_is_transient() const {
        return sc.code != util::request_error::ok
                   ? util::transport_verdict(sc.code).kind == util::failure_kind::transient
                   : util::status_verdict(sc.status).kind == util::failure_kind::transient;
    }

    // The rest of the package once the server answers again: the client is done.
    double finish(double t) {
        const double length = segments_left / workers * segment_s;
        h.add_rate(t, t + length, workers / segment_s);
        return t + length;
    }

    // The end of the wait loop's rule for workers that all failed: the first period after the
    // budget once every worker has met an error.
    static double rule_fires(double start, double first_errors) {
        const double at = std::max(start + budget_s, first_errors);
        return start + std::ceil((at - start) / period_s) * period_s;
    }

    // One worker's requests from its first failure at `from` until the call ends at `end`; the
    // time it got an answer, or -1.
    double worker(double from, double end) {
        if (!paced) {
            // The next request at once: back to back until the call ends (or the server is back).
            const double stop = std::min(end, std::max(from, outage_s));
            h.add_rate(from, stop, 1.0 / sc.request_s);
            return stop < end ? stop : -1;
        }
        util::retry_pacer pacer(seed++);
        double t = from;
        for (;;) {
            h.add(t);
            if (up(t)) {
                return t;
            }
            if (!failure_is_transient()) {
                return -1;
            }
            t += sc.request_s + static_cast<double>(pacer.next_pause_ms()) / 1000.0;
            if (t >= end) {
                return -1;
            }
        }
    }

    // One download_file call that starts at `start` (its bytes flowing until the outage when it
    // started before it). Returns its end; done is set when the package arrived.
    double call(double start, bool& done) {
        done = false;
        double first = std::max(start, 0.0);
        if (start >= 0 && !sc.probe_answered) {
            // The probe meets the outage.
            util::retry_pacer pacer(seed++);
            double t = start;
            for (;;) {
                h.add(t);
                if (up(t)) {
                    first = t + sc.request_s;
                    break;
                }
                const bool transient = paced ? util::transport_verdict(sc.code).kind == util::failure_kind::transient
                                             : false;  // the old probe: a refused connection was final
                if (!transient) {
                    return t + sc.request_s;
                }
                const double pause = static_cast<double>(pacer.next_pause_ms()) / 1000.0;
                if (t + sc.request_s + pause - start >= budget_s) {
                    return t + sc.request_s;
                }
                t += sc.request_s + pause;
            }
            if (up(first)) {
                done = true;
                return finish(first);
            }
        } else if (start >= 0) {
            h.add(start);  // an answered probe
            first = start + sc.request_s;
        }
        if (up(first)) {
            done = true;
            return finish(first);
        }
        const double end = rule_fires(start, first);
        double back = -1;
        for (int w = 0; w < workers; ++w) {
            const double got = worker(first, end);
            if (got >= 0 && (back < 0 || got < back)) {
                back = got;
            }
        }
        if (back >= 0) {
            done = true;
            return finish(back);
        }
        return end;
    }

    void run(double horizon_s) {
        // Mid-download when the server goes: the call started up to 30 s before.
        double t = -30.0 * rnd.uniform();
        for (int attempt = 0; t < horizon_s; ++attempt) {
            bool done = false;
            t = call(t, done);
            if (done) {
                return;
            }
            if (attempt >= silent_attempts - 1) {
                // The failure box: the user clicks after 5 to 60 s, then the 10000 ms pause.
                t += 5.0 + 55.0 * rnd.uniform() + pause_s;
            }
        }
    }
};

struct figures {
    double peak_outage = 0;
    double mean_outage = 0;
    double peak_after = 0;
};

figures simulate(const scenario& sc, bool paced, int64_t clients, double outage_s) {
    const double horizon = outage_s + 300;
    histogram h(horizon);
    for (int64_t c = 0; c < clients; ++c) {
        client_model m{sc,
                       outage_s,
                       paced,
                       h,
                       {static_cast<uint64_t>(c) * 2654435761u + 1},
                       static_cast<uint64_t>(c) * 0x9E3779B97F4A7C15ull + (paced ? 7 : 3)};
        m.run(horizon);
    }
    figures f;
    double sum = 0;
    for (size_t s = 0; s < h.bins.size(); ++s) {
        if (static_cast<double>(s) < outage_s) {
            f.peak_outage = std::max(f.peak_outage, h.bins[s]);
            sum += h.bins[s];
        } else if (static_cast<double>(s) < outage_s + 60) {
            f.peak_after = std::max(f.peak_after, h.bins[s]);
        }
    }
    f.mean_outage = sum / outage_s;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t clients = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const double outage_s = argc > 2 ? std::atof(argv[2]) : 180;
    const scenario scenarios[] = {
        {"refused (nothing listens)", 0.002, util::request_error::connection_failure, 0, false},
        {"503 to every request", 0.005, util::request_error::ok, 503, true},
    };
    std::printf("%lld clients, outage of %.0f s; requests per second at the server (1 s bins)\n",
                static_cast<long long>(clients), outage_s);
    std::printf("| outage | engine | at the peak, per client | peak, fleet | mean, fleet | peak in the 60 s after |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const auto& sc : scenarios) {
        for (const bool paced : {false, true}) {
            const figures f = simulate(sc, paced, clients, outage_s);
            std::printf("| %s | %s | %.1f | %.0f | %.0f | %.0f |\n", sc.name, paced ? "paced" : "old",
                        f.peak_outage / static_cast<double>(clients), f.peak_outage, f.mean_outage, f.peak_after);
            std::fflush(stdout);
        }
    }
    return 0;
}
