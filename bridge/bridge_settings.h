// ZKUUCP.CFG in the gateway directory: which transport takes the outbound
// jobs of each site.  Without the file every site's jobs go to uux.  One
// line per site, "#" starts a comment:
//
//   SITE  mail=uux|sendmail  news=uux|rnews  [server=HOST] [port=N]
//
// SITE is a UUCP name of the gateway (any letter case) or "*" for every
// site without a line of its own.  mail=sendmail hands mail jobs to the
// local MTA (sendmail -oi -f SENDER -- RECIPIENT...), news=rnews hands
// news batches to the news server through INN's rnews: "rnews -N", with
// server= "-r HOST", with port= also "-P N" (-N: a batch rnews cannot
// unpack is refused instead of kept by rnews, so it stays here).  Keys
// left out keep uux.
#ifndef ZK_BRIDGE_BRIDGE_SETTINGS_H_
#define ZK_BRIDGE_BRIDGE_SETTINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace zk {

inline constexpr char kBridgeSettingsFile[] = "ZKUUCP.CFG";

enum class MailTransport { kUux, kSendmail };
enum class NewsTransport { kUux, kRnews };

struct SiteTransport {
  std::string site;  // "*" for the default line
  MailTransport mail = MailTransport::kUux;
  NewsTransport news = NewsTransport::kUux;
  std::string server;  // rnews -r SERVER; empty: the local server
  int port = 0;        // rnews -P PORT with a server; 0: rnews's own
};

class BridgeSettings {
 public:
  // Parses the text of the file.  False with *error naming the line when a
  // line cannot be read; the settings are then unusable.
  bool Parse(std::string_view text, std::string* error);
  // Loads the file from the current directory; a missing file is not an
  // error.
  bool Load(std::string* error);
  // The transport of `site`: its own line, else the "*" line, else uux.
  SiteTransport For(std::string_view site) const;

 private:
  std::vector<SiteTransport> lines_;
};

}  // namespace zk

#endif  // ZK_BRIDGE_BRIDGE_SETTINGS_H_
