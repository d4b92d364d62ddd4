// The page frame and its pages.
//
// CQOTab is the one container control of the framework: the form does not
// validate, load or search the controls on its pages itself, but hands the
// frame its share (ValidContainer, LoadObj, SetFocusEnabled, RestoreFocus).
// Each CQOTabPage numbers its controls from 1, like a form, after its
// qoctrlskip leading decorations.  A control on a page validates the form
// up to the frame when it gets the focus (its qo_ctrl_frmno is the frame's
// position) and hands the frame its position on the page.
//
// Pages are addressed by logical number, mapped to the frame's physical
// pages (qopagemapa: logical -> physical position, -1 for a removed page),
// so that a generated form can add and remove pages while it runs.  Every
// walk over the pages (validation, loading, focus search) follows the
// logical numbers whose pages exist, in order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vt/forms/control.h"

namespace vt::forms {

class CQOTab;

// What the host shows of a page frame (dynamic_cast on the frame's view).
class PageFrameView {
 public:
  virtual ~PageFrameView() = default;
  // A page was added (physical position, from 1).
  virtual void page_added(int physical) = 0;
  // A page is about to go (its controls still exist).
  virtual void page_removing(int physical) = 0;
  // The active page, or a caption (or its boldness), changed.
  virtual void pages_changed() = 0;
};

class CQOTabPage : public QOContainer {
 public:
  explicit CQOTabPage(std::string name, std::string caption = {});
  virtual ~CQOTabPage();
  CQOTabPage(const CQOTabPage&) = delete;
  CQOTabPage& operator=(const CQOTabPage&) = delete;

  const std::string& name() const { return name_; }
  std::string Caption;
  bool FontBold = false;  // bold while the page is active
  double FontSize = 8;
  bool KeyPreview = true;
  int ForeColor = 0x000000, BackColor = 0xF0F0F0;
  int qo_last_focus = -1;
  int qoctrlskip = 0;

  CQOTab* frame() const { return frame_; }
  QOForm* form() const;

  // ---- Controls (numbered from 1 on the page) --------------------------------
  template <class C, class... A>
  C& add(A&&... args) {
    auto c = std::make_unique<C>(std::forward<A>(args)...);
    C& ref = *c;
    add_control(std::move(c));
    return ref;
  }
  void add_control(std::unique_ptr<QOControl> c);
  int count() const { return static_cast<int>(controls_.size()); }
  QOControl* at(int position) const;
  QOControl* find(std::string_view name) const;
  const std::vector<std::unique_ptr<QOControl>>& controls() const { return controls_; }
  // The position on the page of one of its controls, 0 for another.
  int position_of(const QOControl& c) const;

  bool CanActivate() const { return true; }
  bool IsActive() const { return true; }
  bool ThereAreActiveControls() const;
  // The page got the focus itself (its tab, say): the first control that
  // can take it gets it; true when that happened (the page's own arrival
  // is then suppressed).
  bool GotFocus();
  // The page became active / another became active.
  virtual void Activate();
  virtual void Deactivate();
  void RefreshPageGrids(int page);
  void ActivateFirstGrid(int page);
  bool InitLevel(int level);
  // Redraws the page's controls.
  void Refresh();

  // ---- QOContainer -----------------------------------------------------------
  void SaveFocus(int tabindex) override;
  QOControl* owner_control() override;
  int frame_order() const override;
  bool PreviewKey(QOControl& control, const KeyEvent& ev) override;
  bool TabFrom(QOControl& control, bool forward) override;
  QOControl* Adopt(std::unique_ptr<QOControl> control) override;

 private:
  friend class CQOTab;
  void bind(CQOTab* frame, QOForm* form);
  std::string name_;
  CQOTab* frame_ = nullptr;
  std::vector<std::unique_ptr<QOControl>> controls_;
};

class CQOTab : public QOControl {
 public:
  explicit CQOTab(std::string name);
  ~CQOTab() override;
  std::string class_name() const override { return "CQOTab"; }
  ControlKind kind() const override { return ControlKind::PageFrame; }

  // ---- Fields ----------------------------------------------------------------
  int qopagecount = 0;
  // Logical page -> physical position; -1 for a removed page.  Index 0 is
  // unused (the run time's arrays count from 1).
  std::vector<int> qopagemapa{0};
  std::vector<Value> qopagesa{Value()}, qopagespublica{Value()};
  int qo_lastpgvld = 0;
  int qo_lastfdvld = 0;
  int qooldpage = 0;
  bool qo_tab_init = false;
  int qo_curr_ctrl = 0, qo_over_tab_ctrl = 0;
  int tabstyle = 1, tabstretch = 0;

  // ---- Pages -------------------------------------------------------------------
  // Adds a page of the class under the logical number, unless a page of
  // that name exists (then that page is answered and nothing changes).
  template <class P, class... A>
  P& QoAddPage(int logical, std::string page_name, A&&... args) {
    if (int at = PageExist(page_name)) return static_cast<P&>(*pages_[static_cast<std::size_t>(at - 1)]);
    auto p = std::make_unique<P>(std::move(page_name), std::forward<A>(args)...);
    P& ref = *p;
    add_page(logical, std::move(p));
    return ref;
  }
  void add_page(int logical, std::unique_ptr<CQOTabPage> page);
  // Removes a mapped page: its cell becomes -1 and the cells of the pages
  // placed after it (by physical position) go down by one.
  void QoRemovePage(int logical);
  int PageExist(std::string_view name) const;
  // The physical page of a logical number (the first page for a removed or
  // unknown one).
  CQOTabPage* QoPages(int logical) const;
  // The page, or null when it is removed or unknown.
  CQOTabPage* QoPagesPublic(int logical) const;
  // False for a removed page and for one beyond the physical pages.
  bool ValidPage(int logical) const;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  CQOTabPage* Page(int physical) const;
  int MapCell(int logical) const;
  // The logical number of a physical page (0 for none).
  int LogicalOf(int physical) const;
  // The logical numbers of the existing pages, in order.
  std::vector<int> LogicalPages() const;

  // The active page: physical position (from 1) and logical number.
  int ActivePhysical() const { return active_; }
  int ActivePage() const override { return LogicalOf(active_); }
  // Makes a logical page active (runs the activations); false when the
  // page is removed or unknown.
  bool SetActivePage(int logical);
  // The host: the user chose a tab (physical position).
  void TabClicked(int physical);

  // ---- The frame's share of the form's work -----------------------------------------
  void LoadObj(int loadtype) override;
  void LoadPageObjs(int loadtype, int first_level);
  bool ValidObj() override;
  int ValidContainer(std::string_view kind, int page, int current, int valid_to) override;
  int CompleteLevel(int level, int page, int field);
  // Focus search on the pages: from `field` (on logical page `page`) by
  // `go`, stepping by `skip`.
  bool SetFocusEnabled(int field, int page, int go, int skip);
  bool RestoreInnerFocus() override;
  void RestoreFocus();
  void SetFocus();
  void SaveFocus(int tabindex);
  void ClearSavedFocus();
  void Refresh() override;
  bool ActivateNextPage();
  bool InitLevel(int level) override;
  int GetLevel() const;
  void ResetPageWatermark() override { qo_lastpgvld = 0; }
  void ForEachInner(const std::function<void(QOControl&)>& fn) override;

  // ---- The control protocol ----------------------------------------------------------
  bool CanActivate() override { return true; }
  bool IsActive() override { return true; }
  void QOSetFocus() override;
  void QOGotFocus() override;
  void Construct() override;
  bool GotFocus() override;
  void GetSelected() override {}
  void CutSelected() override {}
  void PutSelected() override {}
  void SelectAll() override {}
  void DelSelected() override {}

 private:
  friend class CQOTabPage;
  void bind_pages();
  int walk(int first_page, int last_page, int first_field, int last_field, bool to_page_end);
  std::vector<std::unique_ptr<CQOTabPage>> pages_;
  int active_ = 0;
  bool constructed_ = false;
};

}  // namespace vt::forms
