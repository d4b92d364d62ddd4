#include "vt/forms/runtime.h"

#include "vt/context.h"
#include "vt/forms/form.h"
#include "vt/forms/host.h"

namespace vt::forms {

FormsState::FormsState() = default;

FormsState::~FormsState() {
  // The forms taken over go first, while the rest of the state they use
  // on their way out is still here.
  std::vector<Owned> gone = std::move(owned);
  gone.clear();
  qo_frmtbar.reset();
}

FormsState& forms_state() {
  Context& c = rt();
  auto st = std::dynamic_pointer_cast<FormsState>(c.forms_state);
  if (!st) {
    st = std::make_shared<FormsState>();
    c.forms_state = st;
  }
  return *st;
}

namespace {
DialogService* g_dialogs = nullptr;
}  // namespace

DialogService* dialog_service() {
  QOForm* f = forms_state().active_form;
  if (f && f->host()) {
    if (DialogService* d = f->host()->dialogs()) return d;
  }
  return g_dialogs;
}

void set_dialog_service(DialogService* service) { g_dialogs = service; }

namespace {

// No table open anywhere: work area 1 selected and empty.
class NullTables : public TableContext {
 public:
  int selected() const override { return area_; }
  void select(int area) override { area_ = area; }
  bool has_table() const override { return false; }
  bool eof() const override { return false; }
  void go_past_last() override {}

 private:
  int area_ = 1;
};

}  // namespace

TableContext& null_tables() {
  static NullTables t;
  return t;
}

}  // namespace vt::forms
