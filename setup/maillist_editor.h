// The mailing-list manager (MAILLIST.ZK, MAILIDX.ZK), the form of one list
// and the subscriber editor of a hosted list (its .ML file).  These write
// their files themselves, after their own question.
#ifndef ZK_SETUP_MAILLIST_EDITOR_H_
#define ZK_SETUP_MAILLIST_EDITOR_H_

#include <string>

#include "common/maillists.h"
#include "setup/setup_session.h"

namespace zk {

void ListMailingLists(SetupSession& session);
// The form for list `index` (0-based); false only when both the trigger
// and the description are empty.
bool EditMailingList(SetupSession& session, MailingListTable* table, int index);
// Edits the subscribers of a hosted list; returns their number.
int32_t EditSubscribers(SetupSession& session, const MailingListRecord& list);

// Writes MAILLIST.ZK and MAILIDX.ZK through temporary files; the program
// ends with "Cannot write MAILLIST.ZK" (the old files kept) when that fails.
void SaveMailingListsSafely(const MailingListTable& table);

}  // namespace zk

#endif  // ZK_SETUP_MAILLIST_EDITOR_H_
