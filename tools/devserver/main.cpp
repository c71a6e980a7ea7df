// zelmora-devserver: management API, admin page, Xtream emulator and demo
// media for running the player on one machine and for end-to-end tests.
#include "log.h"
#include "options.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char **argv)
{
    using namespace devserver;
    const OptionsParse parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zelmora-devserver: %s\n(see --help)\n", parsed.error.c_str());
        return 2;
    }
    const Options &options = parsed.options;
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }

    // Signals are taken by this thread alone (sigwait below); the server's
    // threads inherit the mask. A client that goes away must not kill us.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    DevServer server(options);
    if (const std::string error = server.prepare(); !error.empty()) {
        std::fprintf(stderr, "zelmora-devserver: %s\n", error.c_str());
        return 1;
    }
    if (const std::string error = server.start(); !error.empty()) {
        std::fprintf(stderr, "zelmora-devserver: %s\n", error.c_str());
        return 1;
    }
    logLine("👤 Conta Xtream: usuário " + server.account().username + ", senha ***"
            + std::string(server.account().password.size(), '*') + " (página de administração)");
    for (const Fault &fault : options.faults)
        logLine("🧪 Falha simulada ativa: " + fault.describe());
    if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1")
        logLine("⚠️ Escutando em " + options.host + ": outras máquinas da rede podem acessar este servidor");
    if (options.autoApprove)
        logLine("✅ Aprovação automática ligada");
    logLine("🔑 Admin: " + server.adminAddress());
    logLine("🚀 zelmora-devserver listening on " + server.listenAddress());

    int signal = 0;
    sigwait(&stopSignals, &signal);
    logLine("👋 Encerrando (sinal " + std::to_string(signal) + ")...");
    server.stop();
    return 0;
}
