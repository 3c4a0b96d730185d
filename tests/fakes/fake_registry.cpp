// The in-memory registry library: regkeep.h over FakeRegistry. The debug
// sink dump writes the announced settings with their stored values, like the
// real library, so trace tests see text.
#include "fake_registry.h"

#include "regkeep.h"

namespace {
// Keeps the registry library's data in one FakeRegistry object, which tests seed and inspect
// directly. Reads pass through store_readable(), which counts reads made outside a read batch and
// can make the store appear broken; writes and deletes take effect at once and are only counted
// against the batch depth. The debug sink is held here, outside that object, and receives the
// announced settings when a dump is requested.
RegkeepDebugSink g_sink = nullptr;

const wchar_t* or_empty(const wchar_t* text) { return text ? text : L""; }

// False (and the problem recorded) when the store is set to be unreadable.
bool store_readable() {
  FakeRegistry& fake = fake_registry();
  // Counted before the problem check, so a read of a broken store counts too.
  if (fake.read_batch_depth == 0) ++fake.reads_outside_batch;
  if (fake.read_problem.empty()) return true;
  // The first problem is kept until RegkeepTakeStoreProblem() collects it.
  if (fake.pending_problem.empty()) fake.pending_problem = fake.read_problem;
  return false;
}
}  // namespace

FakeRegistry& fake_registry() {
  static FakeRegistry instance;
  return instance;
}

void FakeRegistry::reset() {
  *this = FakeRegistry();
  // The sink is not a member, so the assignment above does not clear it.
  g_sink = nullptr;
}

std::wstring GetRegString(const wchar_t* section, const wchar_t* name,
                          const wchar_t* default_text) {
  const auto& sections = fake_registry().sections;
  if (!store_readable()) return or_empty(default_text);
  auto s = sections.find(or_empty(section));
  if (s != sections.end()) {
    auto v = s->second.find(or_empty(name));
    // A stored empty text is returned as it is; the default serves only a missing value or an
    // unreadable store.
    if (v != s->second.end()) return v->second;
  }
  return or_empty(default_text);
}

int WriteRegString(const wchar_t* section, const wchar_t* name, const wchar_t* text, bool) {
  FakeRegistry& fake = fake_registry();
  // Creates the section if needed and replaces an earlier value. read_problem does not stop
  // writes.
  fake.sections[or_empty(section)][or_empty(name)] = or_empty(text);
  fake.writes.push_back(std::wstring(or_empty(section)) + L"|" + or_empty(name) + L"=" +
                        or_empty(text));
  if (fake.batch_depth == 0) ++fake.changes_outside_batch;
  return 1;
}

void AddRegSetting(const wchar_t* section, const wchar_t* name, const wchar_t* default_text,
                   int kind, int registry_arg, bool per_user, bool registry_flag, bool migrate) {
  // Only records the announcement; the default is not stored, so RegValueExists() stays 0 until
  // something writes the value.
  fake_registry().announced.push_back({or_empty(section), or_empty(name), or_empty(default_text),
                                       kind, registry_arg, per_user, registry_flag, migrate});
}

void RegkeepBeginReads() {
  ++fake_registry().read_batches;
  ++fake_registry().read_batch_depth;
}
void RegkeepEndReads() {
  // A surplus end is ignored, so the depth cannot go negative and upset later counts.
  if (fake_registry().read_batch_depth > 0) --fake_registry().read_batch_depth;
}

int RegKeyExists(const wchar_t* section) {
  const auto& sections = fake_registry().sections;
  if (!store_readable()) return 0;
  auto s = sections.find(or_empty(section));
  // A section without values counts as missing, even if a test seeded it empty.
  return s != sections.end() && !s->second.empty();
}

int RegValueExists(const wchar_t* section, const wchar_t* name) {
  const auto& sections = fake_registry().sections;
  if (!store_readable()) return 0;
  auto s = sections.find(or_empty(section));
  return s != sections.end() && s->second.count(or_empty(name)) != 0;
}

int DeleteRegKey(const wchar_t* section) {
  // The attempt is counted even when there is nothing to delete.
  if (fake_registry().batch_depth == 0) ++fake_registry().changes_outside_batch;
  return fake_registry().sections.erase(or_empty(section)) != 0;
}

int DeleteRegValue(const wchar_t* section, const wchar_t* name) {
  if (fake_registry().batch_depth == 0) ++fake_registry().changes_outside_batch;
  auto& sections = fake_registry().sections;
  auto s = sections.find(or_empty(section));
  if (s == sections.end()) return 0;
  int erased = s->second.erase(or_empty(name)) != 0;
  // Drops the section with its last value, so no empty one is left in the map.
  if (s->second.empty()) sections.erase(s);
  return erased;
}

int IsAdmin() { return fake_registry().is_admin; }

void WriteRegSettingsToDebugFile() {
  FakeRegistry& fake = fake_registry();
  ++fake.dump_count;
  if (!g_sink) return;
  for (const auto& a : fake.announced) {
    std::wstring line = L"[" + a.section + L"] " + a.name + L" = " +
                        GetRegString(a.section.c_str(), a.name.c_str(), a.default_text.c_str()) +
                        L"\n";
    g_sink(line.c_str());
  }
}

void RegkeepSetDebugSink(RegkeepDebugSink sink) { g_sink = sink; }

void RegkeepBeginBatch() { ++fake_registry().batch_depth; }

int RegkeepEndBatch() {
  FakeRegistry& fake = fake_registry();
  // Only the outermost end counts: begin, begin, end, end adds one to batches_ended. An end
  // without a begin changes nothing.
  if (fake.batch_depth > 0 && --fake.batch_depth == 0) ++fake.batches_ended;
  return 1;
}

std::wstring RegkeepTakeStoreProblem() {
  std::wstring problem;
  // The swap empties the pending text, so a second take returns nothing until another read fails;
  // read_problem itself stays set.
  problem.swap(fake_registry().pending_problem);
  return problem;
}
