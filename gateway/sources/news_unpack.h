// Compressed news bundles.  The first bytes of a news data file tell
// whether it is plain text (an article, or a batch starting "#! rnews"),
// data compressed by gzip (1F 8B) or compress (1F 9D), perhaps behind an
// unbatch line ("#! gunbatch", "#! cunbatch"), or something the gateway
// cannot read (another unbatch line such as "#! bunbatch", or binary
// data with no known signature), which it leaves alone.
//
// Unpacking never touches the data file: it stays as it came, the input
// the delivery record belongs to, until the toss is done with it, so no
// failure or interruption can lose a bundle:
//
//   data file --copy (without the unbatch line)--> ZKUNPACK$.gz / ZKUNPACK$.Z
//   "gzip -d ZKUNPACK$.gz" or "compress -d ZKUNPACK$.Z" in the file's
//   directory --> ZKUNPACK$ --checked--> read by the toss, then removed
//
// The plain text is a scratch copy that the data file gives again: a run
// killed part-way unpacks it anew, and the same data give the same text,
// entry for entry, so the record of the data file holds for it.  Nothing
// syncs the copy, and it is not renamed over the data file, so a batch
// that is tossed at once never reaches the disk unpacked.
//
// The work files have fixed names: the data file's own name comes from a
// remote system and never reaches a command line.  Work files found at
// the start are what an interrupted run left (the data file beside them
// is still whole), so they are removed.
#ifndef ZK_GATEWAY_SOURCES_NEWS_UNPACK_H_
#define ZK_GATEWAY_SOURCES_NEWS_UNPACK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/sources/buffered_file.h"
#include "gateway/sources/inbound_file.h"

namespace zk {

// The first bytes of a news file that tell compression and batching.
inline constexpr int32_t kNewsSampleSize = 128;

// Bounds of the plain text of one bundle: at most kUnpackRatio times the
// compressed size, but never less than kUnpackFloor (a small bundle of
// very regular text may pack far better than news does); and always
// kSpoolReserve bytes left free on the spool's file system.  News packs
// to a third or a quarter of its size, so only a bundle built to fill the
// disk meets the bound.
inline constexpr int64_t kUnpackRatio = 100;
inline constexpr int64_t kUnpackFloor = int64_t{8} << 20;
inline constexpr int64_t kSpoolReserve = int64_t{32} << 20;

struct NewsCompression {
  enum Kind { kPlain, kGzip, kCompress, kUnknown };
  Kind kind = kPlain;
  int64_t data_start = 0;  // where the compressed data begins (after an unbatch line)
  std::string what;        // kUnknown: what was found, for the log
};

// What the sample (the first up to 128 bytes) says.  With
// `modified_decompress` the decompressor reads an unbatch line itself, so
// the data starts at 0 all the same.
NewsCompression ExamineNewsSample(std::string_view sample, bool modified_decompress);

// The first up to kNewsSampleSize bytes of the open file; the position
// goes back to 0.
std::string ReadNewsSample(BufferedFile& source);

// Unpacks the news file at `path` (its real name), which `source` has
// open, into the work file beside it, and opens that in `source` (at 0)
// in place of the data file, which stays as it came.  Call
// RemoveUnpacked(path) once done with the plain text.  False, logged at
// "!", when that did not happen: `source` is then closed and no work file
// is left.  A plain text larger than the bounds above, one that is no
// plain text either, and an output of compress whose "#! rnews" counts run
// past its end (compress does not notice a cut input) are refused.  gzip's
// exit code 2 (a warning, such as trailing garbage, with the output
// complete) counts as success.
bool UnpackNews(InboundContext& context, BufferedFile& source, const std::string& path,
                const NewsCompression& compression);

// Removes the work files beside the data file `path`: the plain text
// UnpackNews left open (close it first).  False when one stays.
bool RemoveUnpacked(const std::string& path);

// False when the file is an rnews batch whose chain of "#! rnews N" counts,
// from the first entry on, runs past the end of the file: its end is
// missing.  A chain that ends in an entry without a usable count proves
// nothing and gives true.  The position is left anywhere.
bool BatchCountsFit(BufferedFile& source);

// "#! rnews N": N when the line is an rnews entry line with a count.
// -1 otherwise.
int64_t EntryCount(std::string_view entry_line);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_NEWS_UNPACK_H_
