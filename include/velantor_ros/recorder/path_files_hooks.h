// Test hook of the path file store. Replacing a stored pair renames the new data file over the
// stored one, then the new meta file over its stored one, keeping the stored data file under a
// second name (a hard link) until the meta file is in place. A test sets these calls to make
// one of those steps fail where a real file system cannot be made to fail it alone: the second
// rename after the first succeeded, the first after both files were written, or the link.
// The recorder never sets them: without a call to setPathStoreFileCallsForTest the store uses
// the system's rename(2) and link(2).
#pragma once

namespace velantor {

struct PathStoreFileCalls {
  int (*rename)(const char* from, const char* to);      // as rename(2): 0, or -1 with errno set
  int (*link)(const char* existing, const char* name);  // as link(2)
};

// The system's own calls, which the store uses unless a test sets others.
PathStoreFileCalls systemPathStoreFileCalls();

// Test hook: the store uses calls from now on; returns the calls used before. Not thread-safe
// (the store runs on one thread); a test puts the previous calls back when it ends.
PathStoreFileCalls setPathStoreFileCallsForTest(PathStoreFileCalls calls);

}  // namespace velantor
