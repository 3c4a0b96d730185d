// Test support: before every test, every setting goes back to its default
// (each default text parsed with the store's own conversion) and the
// listing's once-per-process dump is due again.
#include "config/settings_store.h"
#include "config/settings_table.h"
#include "driver_fixture.h"

namespace {

void reset_settings() {
  for (const SettingEntry* e = settingsTable; e->type != ST_END; ++e)
    setting_from_text(*e, e->defaultText);
  listOnceDone = false;
}

static ResetHook hook(reset_settings);

}  // namespace
