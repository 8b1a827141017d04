// A gateway with one of every kind of work waiting, and what a run made of
// it: the fixture of the fault and kill runs.
#ifndef ZK_TESTS_FAULTS_BUSY_GATEWAY_H_
#define ZK_TESTS_FAULTS_BUSY_GATEWAY_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zk::testing {

// The sample gateway with, waiting: a stored netmail for the Internet, an
// rmail and an rnews job from the UUCP host, a loose packet and a ZIP
// bundle from the FTN downlink (each a netmail for the Internet and an
// echomail), and a new local article in the JAM base of zelkora.general.
// False when something could not be written.
bool WriteBusyGateway(const std::string& dir);

// The text that marks each input, wherever a copy of it went.
const std::vector<std::string>& BusyMarkers();

// How often each marker was found in each place ("spool/uuhost",
// "outbound", "netmail", "jam", ...): "<place> <marker>" -> count.  Gzip
// and compress batches and ZIP bundles are read unpacked.
using Deliveries = std::map<std::string, int>;
Deliveries CountDeliveries(const std::string& dir);

// What is wrong with the gateway after its runs: an input still waiting,
// a packet, bundle, batch, UUCP job or JAM base that is damaged or cut
// short, a data file of another size than `data_sizes` names.  Empty when
// all is well.
// After a kill (`killed`), the count of active messages in a JAM base's
// fixed header may be one short (the run died between a message's index
// entry and the header write that counts it), and an execute file may
// wait without its data file (the run died between removing the two).
std::vector<std::string> Damage(const std::string& dir,
                                const std::map<std::string, long>& data_sizes, bool killed = false);
// The sizes of the data files (*.ZK) of the gateway.
std::map<std::string, long> DataFileSizes(const std::string& dir);

// "a: 1, b: 2" for a failure message; only the entries that differ from
// `expected` when it is given.
std::string Describe(const Deliveries& seen, const Deliveries* expected = nullptr);

// UUCP jobs in the spool whose command file is there but whose execute or
// data file is missing, cut short or damaged: what the transport must
// never see.
std::vector<std::string> HalfWrittenJobs(const std::string& dir);

// WriteBusyGateway at `dir` (which exists), with zk and zk_faulty of
// `bin_dir` put into it as hard links (copies on another file system).
// False when something could not be written.
bool PrepareBusyGateway(const std::string& dir, const std::string& bin_dir);

// Calls `trial(i)` for every i below `count`, on `threads` threads.
void RunTrials(size_t count, int threads, const std::function<void(size_t)>& trial);

}  // namespace zk::testing

#endif  // ZK_TESTS_FAULTS_BUSY_GATEWAY_H_
