#include "vt/forms/pageframe.h"

#include <algorithm>

#include "vt/forms/form.h"
#include "vt/forms/subfile.h"
#include "vt/latin1.h"

namespace vt::forms {

namespace {

class ModeScope {
 public:
  ModeScope(QOForm* f, std::string_view mode) : f_(f) {
    if (f_) {
      old_ = f_->qo_mode;
      f_->qo_mode = std::string(mode);
    }
  }
  ~ModeScope() {
    if (f_) f_->qo_mode = old_;
  }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  QOForm* f_;
  std::string old_;
};

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool takes_tab(QOControl& c) { return c.qo_tab_count && c.IsActive() && !c.qo_noacc_cond; }

}  // namespace

// ============================================================================
// CQOTabPage

CQOTabPage::CQOTabPage(std::string name, std::string caption) : Caption(std::move(caption)), name_(std::move(name)) {}

CQOTabPage::~CQOTabPage() = default;

QOForm* CQOTabPage::form() const { return frame_ ? frame_->form() : nullptr; }

void CQOTabPage::add_control(std::unique_ptr<QOControl> c) {
  c->qoobjorder = count() + 1;
  c->TabIndex = c->qoobjorder - qoctrlskip;
  QOControl* raw = c.get();
  controls_.push_back(std::move(c));
  if (QOForm* f = form()) {
    raw->set_form(f, this);
    if (frame_->constructed_) raw->Construct();
  }
}

QOControl* CQOTabPage::Adopt(std::unique_ptr<QOControl> control) {
  QOControl* c = control.get();
  add_control(std::move(control));
  return c;
}

void CQOTabPage::bind(CQOTab* frame, QOForm* f) {
  frame_ = frame;
  if (!f) return;
  for (const auto& c : controls_) c->set_form(f, this);
}

QOControl* CQOTabPage::at(int position) const {
  if (position < 1 || position > count()) return nullptr;
  return controls_[static_cast<std::size_t>(position - 1)].get();
}

QOControl* CQOTabPage::find(std::string_view n) const {
  for (const auto& c : controls_)
    if (vt::iequals(c->name(), n)) return c.get();
  return nullptr;
}

int CQOTabPage::position_of(const QOControl& c) const {
  for (int i = 1; i <= count(); ++i)
    if (at(i) == &c) return i;
  return 0;
}

bool CQOTabPage::ThereAreActiveControls() const {
  for (const auto& c : controls_)
    if (c->IsActive()) return true;
  return false;
}

bool CQOTabPage::GotFocus() {
  if (!frame_ || !ThereAreActiveControls()) return false;
  return frame_->SetFocusEnabled(1, frame_->LogicalOf(frame_->PageExist(name_)), 0, 1);
}

void CQOTabPage::Activate() {
  QOForm* f = form();
  if (!f || !frame_) return;
  f->lockscreen = false;
  if (f->host()) f->host()->screen_updates(true);
  const int me = frame_->ActivePage();
  if (!f->qo_init_activate && frame_->qooldpage != me && !frame_->qo_tab_init) {
    RefreshPageGrids(me);
    if (ThereAreActiveControls()) {
      const bool saved = qo_last_focus >= 1 && qo_last_focus <= count() - qoctrlskip;
      if (saved && frame_->qooldpage > me && !f->qo_insert) (void)frame_->SetFocusEnabled(qo_last_focus, me, 0, -1);
      else (void)frame_->SetFocusEnabled(1, me, 0, 1);
    }
  }
  if (!f->qo_init_activate) frame_->qooldpage = frame_->ActivePage();
  frame_->qo_lastpgvld = std::max(0, frame_->ActivePage() - 1);
  FontBold = true;
}

void CQOTabPage::Deactivate() { FontBold = false; }

void CQOTabPage::RefreshPageGrids(int page) {
  QOForm* f = form();
  if (!f || f->qo_refresh == 0 || page == 0) return;
  f->qo_refresh = 0;
  for (const auto& c : controls_) {
    if (auto* g = dynamic_cast<CQoSubFile*>(c.get())) {
      ModeScope upd(f, "UPD");
      g->QORefreshSf();
    }
  }
}

void CQOTabPage::ActivateFirstGrid(int page) {
  (void)page;
  for (const auto& c : controls_) {
    if (!c->IsActive()) continue;
    if (auto* g = dynamic_cast<CQoSubFile*>(c.get())) g->qo_focusingrid = true;
    return;
  }
}

bool CQOTabPage::InitLevel(int level) {
  for (const auto& c : controls_)
    if (!c->InitLevel(level)) return false;
  return true;
}

void CQOTabPage::Refresh() {
  for (const auto& c : controls_) c->Refresh();
}

void CQOTabPage::SaveFocus(int tabindex) {
  qo_last_focus = tabindex;
  if (frame_) frame_->SaveFocus(tabindex);
}

QOControl* CQOTabPage::owner_control() { return frame_; }

int CQOTabPage::frame_order() const { return frame_ ? frame_->qoobjorder : 0; }

bool CQOTabPage::PreviewKey(QOControl& control, const KeyEvent& ev) {
  (void)control;
  if (!KeyPreview || !frame_ || ev.code != key::CtrlTab || !ev.ctrl()) return false;
  // The next page, from the last back to the first.
  const std::vector<int> pages = frame_->LogicalPages();
  if (pages.empty()) return true;
  auto it = std::find(pages.begin(), pages.end(), frame_->ActivePage());
  const int next = it == pages.end() || it + 1 == pages.end() ? pages.front() : *(it + 1);
  if (QOForm* f = form()) f->qo_ctrreadkey = ev.code;
  (void)frame_->SetActivePage(next);
  return true;
}

bool CQOTabPage::TabFrom(QOControl& control, bool forward) {
  QOForm* f = form();
  const int pos = position_of(control);
  if (!f || pos == 0) return false;
  if (forward) {
    for (int p = pos + 1; p <= count(); ++p) {
      if (takes_tab(*at(p))) {
        f->SetFocusTo(*at(p));
        return true;
      }
    }
    // The page's last control: on to the next page when there is one.
    return frame_ && frame_->ActivateNextPage();
  }
  for (int p = pos - 1; p >= 1; --p) {
    if (takes_tab(*at(p))) {
      f->SetFocusTo(*at(p));
      return true;
    }
  }
  return false;
}

// ============================================================================
// CQOTab

CQOTab::CQOTab(std::string name) : QOControl(std::move(name)) {
  qo_container_ctrl = true;
  model().width_ = 400;
  model().height_ = 250;
}

CQOTab::~CQOTab() = default;

void CQOTab::bind_pages() {
  for (auto& p : pages_) p->bind(this, form());
}

void CQOTab::add_page(int logical, std::unique_ptr<CQOTabPage> page) {
  if (logical < 1) return;
  if (static_cast<int>(qopagemapa.size()) <= logical) {
    qopagemapa.resize(static_cast<std::size_t>(logical) + 1, 0);
    qopagesa.resize(static_cast<std::size_t>(logical) + 1);
    qopagespublica.resize(static_cast<std::size_t>(logical) + 1);
  }
  CQOTabPage* p = page.get();
  pages_.push_back(std::move(page));
  qopagemapa[static_cast<std::size_t>(logical)] = PageCount();
  ++qopagecount;
  p->bind(this, form());
  if (constructed_) {
    for (const auto& c : p->controls()) c->Construct();
    for (int i = 1, n = p->count(); i <= n; ++i)
      if (auto* g = dynamic_cast<CQoSubFile*>(p->at(i))) g->QOSfBorder(p->ForeColor, p->BackColor);
  }
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->page_added(PageCount());
  if (active_ == 0) {
    active_ = PageCount();
    p->FontBold = true;
  }
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->pages_changed();
}

void CQOTab::QoRemovePage(int logical) {
  const int cell = MapCell(logical);
  if (cell <= 0 || cell > PageCount()) return;
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->page_removing(cell);
  CQOTabPage* p = Page(cell);
  QOForm* f = form();
  if (f && f->ActiveControl() && p->position_of(*f->ActiveControl())) f->QOSetFocus();
  for (const auto& c : p->controls()) c->attach_view(nullptr);
  pages_.erase(pages_.begin() + (cell - 1));
  qopagemapa[static_cast<std::size_t>(logical)] = -1;
  // The pages placed after it move down one place; removed cells stay -1.
  for (std::size_t l = 1; l < qopagemapa.size(); ++l)
    if (qopagemapa[l] > cell) --qopagemapa[l];
  --qopagecount;
  if (active_ == cell) {
    active_ = 0;
    const std::vector<int> left = LogicalPages();
    if (!left.empty()) (void)SetActivePage(left.front());
  } else if (active_ > cell) {
    --active_;
  }
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->pages_changed();
}

int CQOTab::PageExist(std::string_view n) const {
  for (int i = 1; i <= PageCount(); ++i)
    if (vt::iequals(Page(i)->name(), vt::alltrim(n))) return i;
  return 0;
}

int CQOTab::MapCell(int logical) const {
  if (logical < 1 || logical >= static_cast<int>(qopagemapa.size())) return 0;
  return qopagemapa[static_cast<std::size_t>(logical)];
}

CQOTabPage* CQOTab::Page(int physical) const {
  if (physical < 1 || physical > PageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(physical - 1)].get();
}

CQOTabPage* CQOTab::QoPages(int logical) const {
  const int cell = MapCell(logical);
  if (cell < 1 || cell > PageCount()) return Page(1);
  return Page(cell);
}

CQOTabPage* CQOTab::QoPagesPublic(int logical) const {
  const int cell = MapCell(logical);
  if (cell <= 0 || cell > PageCount()) return nullptr;
  return Page(cell);
}

bool CQOTab::ValidPage(int logical) const {
  // A removed page (cell -1) is no page, as one beyond the physical pages.
  const int cell = MapCell(logical);
  return cell >= 1 && cell <= PageCount();
}

int CQOTab::LogicalOf(int physical) const {
  if (physical < 1) return 0;
  for (std::size_t l = 1; l < qopagemapa.size(); ++l)
    if (qopagemapa[l] == physical) return static_cast<int>(l);
  return 0;
}

std::vector<int> CQOTab::LogicalPages() const {
  std::vector<int> v;
  for (std::size_t l = 1; l < qopagemapa.size(); ++l)
    if (qopagemapa[l] >= 1 && qopagemapa[l] <= PageCount()) v.push_back(static_cast<int>(l));
  return v;
}

bool CQOTab::SetActivePage(int logical) {
  if (!ValidPage(logical)) return false;
  const int physical = MapCell(logical);
  if (physical == active_) return true;
  if (CQOTabPage* old = Page(active_)) old->Deactivate();
  active_ = physical;
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->pages_changed();
  Page(active_)->Activate();
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->pages_changed();
  return true;
}

void CQOTab::TabClicked(int physical) {
  const int logical = LogicalOf(physical);
  if (logical == 0) return;
  (void)SetActivePage(logical);
}

int CQOTab::GetLevel() const { return form() ? form()->qo_top_level : 0; }

void CQOTab::LoadObj(int loadtype) { LoadPageObjs(loadtype, 0); }

void CQOTab::LoadPageObjs(int loadtype, int first_level) {
  (void)first_level;
  QOForm* f = form();
  if (!f) return;
  std::vector<int> levels{GetLevel()};
  f->LevelsToLoad(GetLevel(), levels);
  // Every page loads, whatever page is active: a page left out would keep
  // (and later write) the previous record's values.
  for (int l : LogicalPages()) {
    CQOTabPage* p = QoPagesPublic(l);
    for (const auto& c : p->controls()) {
      if (!contains(levels, c->qo_level)) continue;
      if (c->qo_level == f->qo_top_level || c->qo_level == f->qo_curr_level) {
        c->LoadObj(loadtype);
      } else {
        ModeScope upd(f, "UPD");
        c->LoadObj(3);
      }
    }
    p->Refresh();
  }
}

bool CQOTab::ValidObj() { return ValidContainer("SKIP_OVER", 0, 0, qoobjorder) == 0; }

int CQOTab::walk(int first_page, int last_page, int first_field, int last_field, bool to_page_end) {
  QOForm* f = form();
  for (int l : LogicalPages()) {
    if (l < first_page || l > last_page) continue;
    CQOTabPage* p = QoPagesPublic(l);
    const int from = l == first_page ? std::max(1, first_field) : 1;
    const int to = l == last_page && !to_page_end ? std::min(last_field, p->count()) : p->count();
    for (int pos = from; pos <= to; ++pos) {
      QOControl* c = p->at(pos);
      SelectedTableGuard keep(f->tables());
      if (!c->ValidObj()) {
        qo_tab_init = true;  // the frame itself changes the page
        (void)SetActivePage(l);
        qo_tab_init = false;
        if (f->qo_setfocus_allowed) return SetFocusEnabled(c->TabIndex, l, 0, -1) ? -2 : -3;
        return -2;
      }
      qo_lastfdvld = pos;
      if (c->qo_level > 0) f->qo_vld_level = c->qo_level;
    }
    if (to >= p->count()) qo_lastpgvld = l;
  }
  return 0;
}

int CQOTab::ValidContainer(std::string_view kind, int page, int current, int valid_to) {
  (void)valid_to;
  QOForm* f = form();
  if (!f) return 0;
  const std::vector<int> pages = LogicalPages();
  if (pages.empty()) return 0;
  const int last = pages.back();
  int r = 0;
  int last_field = current - 1;
  if (kind == "IN") {
    r = walk(qo_lastpgvld + 1, page, qo_lastfdvld + 1, current - 1, false);
  } else if (kind == "STEP_INTO") {
    r = walk(1, page, 1, current - 1, false);
  } else if (kind == "STEP_OUT") {
    r = walk(qo_lastpgvld + 1, last, qo_lastfdvld + 1, 0, true);
    last_field = QoPagesPublic(last)->count();
  } else {
    r = walk(1, last, 1, 0, true);
    last_field = QoPagesPublic(last)->count();
  }
  if (r != 0) return r;
  const int level = f->qo_vld_level;
  r = CompleteLevel(level, page, current);
  f->qo_vld_level = level;
  if (r != 0) return r;
  qo_lastfdvld = std::max(0, last_field);
  return 0;
}

int CQOTab::CompleteLevel(int level, int page, int field) {
  QOForm* f = form();
  CQOTabPage* p = QoPagesPublic(page);
  if (!f || !p || field < 1 || field > p->count()) return 0;
  QOControl* receiving = p->at(field);
  if (receiving->qo_level == 0 || receiving->qo_level == level) return 0;
  // The focus enters another level: the form's controls of the level left,
  // placed after the frame, are validated.
  for (int pos = qoobjorder + 1; pos <= f->count(); ++pos) {
    QOControl* c = f->at(pos);
    if (c->qo_level != level) continue;
    SelectedTableGuard keep(f->tables());
    if (!c->ValidObj()) {
      if (f->qo_setfocus_allowed && !SetFocusEnabled(receiving->TabIndex, page, 0, -1)) return -3;
      return -2;
    }
  }
  return 0;
}

bool CQOTab::SetFocusEnabled(int field, int page, int go, int skip) {
  QOForm* f = form();
  if (!f) return false;
  if (skip == 0) skip = 1;
  std::vector<int> pages = LogicalPages();
  auto it = std::find(pages.begin(), pages.end(), page);
  if (it == pages.end()) return false;
  std::size_t idx = static_cast<std::size_t>(it - pages.begin());
  CQOTabPage* p = QoPagesPublic(page);
  if (field < 1 || field + p->qoctrlskip > p->count()) field = 1;
  const QOControl* origin = p->at(field + p->qoctrlskip);
  const int start_level = origin ? origin->qo_level : 0;
  int pos = field + go + p->qoctrlskip;
  for (;;) {
    const int l = pages[idx];
    for (; pos >= 1 && pos <= p->count(); pos += skip) {
      QOControl* c = p->at(pos);
      // This search does not look at the no-accept condition.
      if (c->IsActive() || (c->qo_level != start_level && c->CanActivate())) {
        if (ValidPage(l)) {
          qo_tab_init = true;
          (void)SetActivePage(l);
          qo_tab_init = false;
        }
        f->SetFocusTo(*c);
        return true;
      }
      if (skip < 0) continue;
      SelectedTableGuard keep(f->tables());
      if (c->ValidObj()) {
        qo_lastfdvld = pos;
      } else {
        // Back to the control that failed, or the nearest before it; when
        // none can take the focus the form stays as it is (it is never
        // released with the user's edits in it).
        return SetFocusEnabled(c->TabIndex, l, 0, -1);
      }
    }
    if (skip > 0) {
      if (++idx >= pages.size()) break;
      p = QoPagesPublic(pages[idx]);
      pos = p->qoctrlskip + 1;
    } else {
      if (idx == 0) break;
      --idx;
      p = QoPagesPublic(pages[idx]);
      pos = p->count();
    }
  }
  return false;
}

bool CQOTab::RestoreInnerFocus() {
  RestoreFocus();
  return true;
}

void CQOTab::RestoreFocus() {
  CQOTabPage* p = Page(active_);
  if (!p) return;
  (void)SetFocusEnabled(p->qo_last_focus, ActivePage(), 0, -1);
}

void CQOTab::SetFocus() {
  CQOTabPage* p = Page(active_);
  QOForm* f = form();
  if (!p || !f) return;
  if (QOControl* c = p->at(p->qoctrlskip + 1)) f->SetFocusTo(*c);
}

void CQOTab::SaveFocus(int tabindex) {
  (void)tabindex;
  if (QOForm* f = form()) f->SaveFocus(TabIndex);
}

void CQOTab::ClearSavedFocus() {
  for (auto& p : pages_) p->qo_last_focus = -1;
}

void CQOTab::Refresh() {
  for (int l : LogicalPages()) QoPagesPublic(l)->Refresh();
  view().refresh();
}

bool CQOTab::ActivateNextPage() {
  QOForm* f = form();
  if (!f) return false;
  const int k = f->qo_ctrreadkey;
  if (k != key::Tab && k != key::Enter && k != key::CtrlTab) return false;
  const std::vector<int> pages = LogicalPages();
  auto it = std::find(pages.begin(), pages.end(), ActivePage());
  if (it == pages.end() || it + 1 == pages.end()) return false;
  const int next = *(it + 1);
  if (ValidPage(next)) (void)SetActivePage(next);
  return true;
}

void CQOTab::ForEachInner(const std::function<void(QOControl&)>& fn) {
  for (int l : LogicalPages()) {
    for (const auto& c : QoPagesPublic(l)->controls()) {
      fn(*c);
      c->ForEachInner(fn);
    }
  }
}

bool CQOTab::InitLevel(int level) {
  for (auto& p : pages_)
    if (!p->InitLevel(level)) return false;
  return true;
}

void CQOTab::QOSetFocus() {
  QOForm* f = form();
  if (f && f->qo_setfocus_allowed) f->SetFocusTo(*this);
}

void CQOTab::QOGotFocus() {
  if (QOForm* f = form()) f->SaveFocus(TabIndex);
}

void CQOTab::Construct() {
  SetTabOrder();
  bind_pages();
  constructed_ = true;
  for (auto& p : pages_) {
    for (int i = 1, n = p->count(); i <= n; ++i) p->at(i)->Construct();
    // Every grid on a page draws its frame with the page's colours.
    for (int i = 1, n = p->count(); i <= n; ++i)
      if (auto* g = dynamic_cast<CQoSubFile*>(p->at(i))) g->QOSfBorder(p->ForeColor, p->BackColor);
  }
  if (auto* v = dynamic_cast<PageFrameView*>(&view())) v->pages_changed();
}

bool CQOTab::GotFocus() {
  QOGotFocus();
  CQOTabPage* p = Page(active_);
  if (!p || !p->ThereAreActiveControls()) return false;
  return SetFocusEnabled(1, ActivePage(), 0, 1);
}

}  // namespace vt::forms
