// The in-memory registry library for unit tests: implements regkeep/regkeep.h
// over a map of sections. Tests inspect and seed it directly.
#pragma once

#include <map>
#include <string>
#include <vector>

class FakeRegistry {
 public:
  // section -> (name -> text)
  std::map<std::wstring, std::map<std::wstring, std::wstring>> sections;
  struct Announced {
    std::wstring section, name, default_text;
    int kind, registry_arg;
    bool per_user, registry_flag, migrate;
  };
  std::vector<Announced> announced;  // AddRegSetting calls
  std::vector<std::wstring> writes;  // "section|name=text" of every WriteRegString
  // Batches: how deep the current one is, how many outermost batches ended,
  // and how many writes and deletes were made outside any batch. (The fake
  // applies each change at once.)
  int batch_depth = 0;
  int batches_ended = 0;
  int changes_outside_batch = 0;
  int is_admin = 1;
  int dump_count = 0;  // WriteRegSettingsToDebugFile calls
  // A store that cannot be read: while set, every read (GetRegString,
  // RegKeyExists, RegValueExists) finds nothing and records this reason for
  // RegkeepTakeStoreProblem, like the real library with a broken store.
  std::wstring read_problem;
  std::wstring pending_problem;  // recorded, not yet taken
  // Read batches (RegkeepBeginReads/EndReads): the open depth, how many were
  // begun, and the reads made outside any batch.
  int read_batch_depth = 0;
  int read_batches = 0;
  int reads_outside_batch = 0;

  void reset();
};

FakeRegistry& fake_registry();
