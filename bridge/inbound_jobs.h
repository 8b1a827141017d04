// Inbound jobs written by the bridge: what Taylor's uuxqt (or an MTA, or a
// news server) hands to `zkuucp rmail` and `zkuucp rnews` becomes a job in
// the gateway's own spool layout, which the next toss delivers:
//
//   SPOOL/<site>/0TTTTTTT.D   the data, byte for byte as received
//   SPOOL/<site>/0TTTTTTT.X   "U uucp SITE" LF (news: "U rnews SITE")
//                             "F D.LTTTTTTT" LF
//                             "C rmail ADDR ADDR..." LF (news: "C rnews")
//
// TTTTTTT is seven upper-case hex digits chosen to be free, L a letter
// that no site name shares, so that the data file's local name under the
// toss's naming rule (SpoolFileName) is exactly 0TTTTTTT.D.  The data file
// is placed before the execute file and each appears whole (durable_file).
#ifndef ZK_BRIDGE_INBOUND_JOBS_H_
#define ZK_BRIDGE_INBOUND_JOBS_H_

#include <string>
#include <string_view>
#include <vector>

namespace zk {

// The longest recipient list of one job: the toss reads 250 characters of
// an execute line, of which "C rmail " takes 8.
inline constexpr size_t kMaxJobRecipients = 242;

struct InboundJobRequest {
  std::string spool_dir;  // the site's spool directory, ending in "/"
  std::string site;       // the sending system, as the data files name it
  std::string own_site;   // the gateway's UucpSiteName
  bool news = false;
  std::vector<std::string> recipients;  // mail only
};

// A recipient the toss reads back as the same single word: not empty, no
// blank, no control character.
bool IsJobRecipient(std::string_view address);

// The recipients in lists of at most `max_list` characters (blank
// separated), in their order.  An address longer than max_list gets no
// list: the result is empty.
std::vector<std::vector<std::string>> SplitRecipients(const std::vector<std::string>& recipients,
                                                      size_t max_list = kMaxJobRecipients);

// Reads `input_fd` to its end and writes the jobs of the request: one
// news job, or one mail job per list of recipients, each with its own copy
// of the data.  True only when every job is in place; otherwise none is
// left (the sender keeps the job and tries again) and *error says why.
bool WriteInboundJobs(const InboundJobRequest& request, int input_fd, std::string* error);

// Removes the temporary files that writers killed before they finished
// left in the spool directory `dir`: those older than `max_age_seconds`.
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& dir, int max_age_seconds);

}  // namespace zk

#endif  // ZK_BRIDGE_INBOUND_JOBS_H_
