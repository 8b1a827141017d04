#include "util/newsgroup_files.h"

#include <cstdio>

namespace zk {

namespace {

constexpr size_t kListBlock = 20;  // records read at a time

// Reads every whole record of an open NEWSLIST.ZK; false on a read error.
bool ReadNewsList(File& file, std::vector<NewsAreaRecord>* areas) {
  std::vector<uint8_t> buffer(kListBlock * NewsAreaRecord::kSize);
  for (;;) {
    size_t n = file.Read(buffer.data(), kListBlock);
    if (file.last_error() != 0) return false;
    for (size_t i = 0; i < n; ++i)
      areas->push_back(
          NewsAreaRecord::Decode(ConstBytes(buffer).subspan(i * NewsAreaRecord::kSize)));
    if (n < kListBlock) return true;
  }
}

// Renames `temp` over `target` (the existing file in any letter case), in
// one step: either the old file or the new one is there, never neither.
bool PutInPlace(std::string_view temp, std::string_view target) {
  return std::rename(ResolveName(temp).c_str(), ResolveName(target).c_str()) == 0;
}

void RemoveTemp(std::string_view name) {
  if (FileExists(name)) DeleteFile(name);
}

}  // namespace

bool LoadNewsFiles(NewsFiles* files, std::string* error) {
  if (LoadNewsTable(&files->table) == NewsTableStatus::kCorrupted) {
    *error = "NEWS.ZK is corrupted, newsgroups left unchanged";
    return false;
  }
  files->areas.clear();
  OpenResult opened =
      OpenFile(files->list_guard, kNewsListFileName, "R", NewsAreaRecord::kSize, kReadExclusive);
  if (!opened) {
    if (!opened.not_found()) {
      *error = "Cannot open NEWSLIST.ZK";
      return false;
    }
  } else if (!ReadNewsList(files->list_guard, &files->areas)) {
    *error = "Cannot read NEWSLIST.ZK";
    return false;
  }
  if (files->areas.size() != files->table.groups.size()) {
    *error = "NEWS.ZK holds " + std::to_string(files->table.groups.size()) +
             " newsgroups but NEWSLIST.ZK " + std::to_string(files->areas.size()) +
             ", newsgroups left unchanged";
    return false;
  }
  return true;
}

bool ReplaceNewsFiles(NewsFiles& files, const NewsGroupTable& table,
                      const std::vector<NewsAreaRecord>& areas, std::string* failed) {
  auto fail = [&](std::string_view name) {
    RemoveTemp(kNewsListTempName);
    RemoveTemp(kNewsTableTempName);
    *failed = std::string(name);
    return false;
  };
  if (!SaveNewsList(areas, kNewsListTempName)) return fail(kNewsListTempName);
  if (!SaveNewsTable(table, kNewsTableTempName)) return fail(kNewsTableTempName);
  if (!PutInPlace(kNewsTableTempName, kNewsTableFileName)) return fail(kNewsTableFileName);
  if (!PutInPlace(kNewsListTempName, kNewsListFileName)) {
    // The new table must not stay beside the old list: put the old one
    // back the same way.
    if (SaveNewsTable(files.table, kNewsTableTempName))
      PutInPlace(kNewsTableTempName, kNewsTableFileName);
    return fail(kNewsListFileName);
  }
  return true;
}

bool ExportNewsgroups(std::string* error) {
  std::vector<NewsAreaRecord> areas;
  int open_error = 0;
  if (!LoadNewsList(&areas, &open_error) && open_error != kErrFileNotFound) {
    *error = "Cannot read " + std::string(kNewsListFileName);
    return false;
  }
  TextFile out;
  if (!OpenText(out, kExportFileName, 'W', kReadWriteExclusive)) {
    *error = "Cannot write " + std::string(kExportFileName);
    return false;
  }
  bool ok = true;
  for (const NewsAreaRecord& a : areas) ok = out.WriteLine(a.name + " -1") && ok;
  ok = CloseText(out) && ok;
  if (!ok) *error = "Cannot write " + std::string(kExportFileName);
  return ok;
}

}  // namespace zk
