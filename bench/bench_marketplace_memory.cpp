// Resident memory of the Market's data after the first load and after five refreshes, each a
// full load through the controller over loopback HTTP from the tests' fake service (which holds
// its own copy of the reply: its size is printed, so that it can be taken off). One market size
// per process, so that one size's heap does not carry into the next: bench_marketplace_memory
// [servers] (10000 unless given). Then as while the Market is shown, whose refreshes keep their
// large blocks for the next one, and once it is left; the page faults per refresh beside each.
#include "bench_timing.h"
#include "platform/kept_blocks.h"
#include "platform/large_blocks.h"
#include "presentation/controllers/marketplace_controller.h"
#include "support/marketplace_env.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

QString mb(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MB"); }

} // namespace

int main(int argc, char* argv[])
{
    // As the client does.
    returnLargeBlocksWhenFreed();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    MarketplaceEnv env;
    const double before = statusMb("VmRSS:");
    env.serveSampleMarket(count);
    const double served = statusMb("VmRSS:");
    const std::unique_ptr<MarketplaceController> controller = env.makeController();
    runTask(controller->_loadData(), 120000);
    const double loaded = statusMb("VmRSS:");
    double faults = minorFaults();
    for (int i = 0; i < 5; ++i)
        runTask(controller->_loadData(), 120000);
    const double refreshed = statusMb("VmRSS:");
    const double faultsLeft = (minorFaults() - faults) / 5;

    // As while the Market is shown: the blocks of each refresh stay for the next one.
    kept_blocks::Hold hold;
    hold.set(true);
    runTask(controller->_loadData(), 120000);
    faults = minorFaults();
    for (int i = 0; i < 5; ++i)
        runTask(controller->_loadData(), 120000);
    const double faultsShown = (minorFaults() - faults) / 5;
    const double shown = statusMb("VmRSS:");
    const double keptMb = double(kept_blocks::keptBytes()) / (1024 * 1024);
    hold.set(false);
    const double left = statusMb("VmRSS:");

    out << count << " servers (" << controller->allServers().size() << " read)\n"
        << "  resident before serving: " << mb(before) << "; the fake service's reply adds "
        << mb(served - before) << "\n"
        << "  after the first load: " << mb(loaded) << "\n"
        << "  after five refreshes: " << mb(refreshed) << "; page faults per refresh " << faultsLeft
        << "\n"
        << "  kept for the next refresh, as while the Market is shown, after six more: "
        << mb(shown) << " (" << mb(keptMb) << " of blocks kept); page faults per refresh "
        << faultsShown << "\n"
        << "  once the Market is left: " << mb(left) << " (peak " << mb(statusMb("VmHWM:"))
        << ")\n";
    return 0;
}
