// The page frame on the scripted host: the page map, the validation kinds
// of the ordered validation through the frame, page changes by Tab and
// Ctrl+Tab, the page activation with its grid refresh and saved focus,
// loading every page, and the failures that must not release the form.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "fixture.h"
#include "focus_scenarios.h"
#include "grid_fixture.h"
#include "vt/forms/pageframe.h"
#include "vt/localtable/table.h"

namespace vt::forms::test {
namespace {

class ProbePage : public CQOTabPage {
 public:
  ProbePage(std::string name, std::string caption, std::vector<std::string> fields, Trace* trace)
      : CQOTabPage(std::move(name), std::move(caption)) {
    for (const auto& n : fields) {
      auto& b = add<ProbeBox>(n, trace);
      b.qo_level = 1;
    }
  }
};

// txtA, the frame (pages P1: a1 a2 a3, P2: b1 b2, P3: c1), txtZ.
class FrameForm : public QOForm {
 public:
  FrameForm() : QOForm("frmpages", "PPAGES") {
    a = &add<ProbeBox>("A", &trace);
    frame = &add<CQOTab>("pgfdoc");
    z = &add<ProbeBox>("Z", &trace);
    frame->QoAddPage<ProbePage>(1, "pag1", "Cabezal", std::vector<std::string>{"a1", "a2", "a3"}, &trace);
    frame->QoAddPage<ProbePage>(2, "pag2", "Datos", std::vector<std::string>{"b1", "b2"}, &trace);
    frame->QoAddPage<ProbePage>(3, "pag3", "Notas", std::vector<std::string>{"c1"}, &trace);
    for (QOControl* c : std::initializer_list<QOControl*>{a, frame, z}) c->qo_level = 1;
    qo_top_level = qo_curr_level = 1;
  }
  ProbeBox& on(int page, const char* n) { return static_cast<ProbeBox&>(*frame->QoPagesPublic(page)->find(n)); }
  Trace trace;
  ProbeBox* a;
  CQOTab* frame;
  ProbeBox* z;
};

class PageFrame : public FormsTest {
 protected:
  PageFrame() : h(f) {
    h.bind_views();
    f.Create();
    f.window_activated();
    f.Activate();
    h.click(*f.a);
    f.trace.clear();
  }
  FrameForm f;
  FakeHost h;
};

TEST_F(PageFrame, PageMapAfterARemoval) {
  CQOTab& t = *f.frame;
  EXPECT_EQ(t.qopagecount, 3);
  EXPECT_EQ(t.PageExist("PAG2"), 2);
  // Adding a page of a name that exists changes nothing.
  t.QoAddPage<CQOTabPage>(4, "Pag2");
  EXPECT_EQ(t.qopagecount, 3);
  t.QoRemovePage(2);
  EXPECT_EQ(t.qopagecount, 2);
  EXPECT_EQ(t.MapCell(2), -1);
  EXPECT_EQ(t.QoPagesPublic(3)->name(), "pag3");  // still the page that was third
  EXPECT_EQ(t.QoPages(2)->name(), "pag1");        // a removed page gives the first
  EXPECT_EQ(t.QoPagesPublic(2), nullptr);
  EXPECT_FALSE(t.ValidPage(2));
  EXPECT_TRUE(t.ValidPage(3));
  EXPECT_FALSE(t.ValidPage(7));
  t.QoRemovePage(2);  // not mapped: nothing
  t.QoRemovePage(9);
  EXPECT_EQ(t.qopagecount, 2);
  EXPECT_EQ(t.LogicalPages(), (std::vector<int>{1, 3}));
  // Removal renumbers by physical position.
  t.QoAddPage<CQOTabPage>(2, "pag2b");
  EXPECT_EQ(t.MapCell(2), 3);
  t.QoRemovePage(1);
  EXPECT_EQ(t.MapCell(3), 1);
  EXPECT_EQ(t.MapCell(2), 2);
  EXPECT_EQ(t.QoPagesPublic(2)->name(), "pag2b");
}

TEST_F(PageFrame, ValidationKinds) {
  struct Row {
    const char* what;
    std::function<void(FrameForm&, FakeHost&)> act;
    const char* trace;
    int active_page;
    const char* focus;
  } rows[] = {
      {"entering page 1 validates the form before the frame",
       [](FrameForm& g, FakeHost& hh) { hh.click(g.on(1, "a2")); }, "F:a2 V:A V:a1", 1, "a2"},
      {"tab off the last control of a page goes to the next page",
       [](FrameForm& g, FakeHost& hh) {
         hh.click(g.on(1, "a3"));
         g.trace.clear();
         hh.key(make_key(key::Tab));
       },
       "F:b1 V:a3", 2, "b1"},
      {"leaving forward validates the pages after the one the user was on",
       [](FrameForm& g, FakeHost& hh) {
         hh.click(g.on(1, "a2"));
         g.trace.clear();
         hh.click(*g.z);
       },
       "F:Z V:a2 V:a3 V:b1 V:b2 V:c1", 1, "Z"},
      {"entering at a later page validates the pages before it",
       [](FrameForm& g, FakeHost& hh) {
         g.frame->qo_tab_init = true;
         (void)g.frame->SetActivePage(2);
         g.frame->qo_tab_init = false;
         hh.click(g.on(2, "b2"));
       },
       "F:b2 V:A V:a1 V:a2 V:a3 V:b1", 2, "b2"},
      {"passing over the frame validates every page", [](FrameForm& g, FakeHost& hh) { hh.click(*g.z); },
       "F:Z V:A V:a1 V:a2 V:a3 V:b1 V:b2 V:c1", 1, "Z"},
      {"a failing control on another page takes the user there",
       [](FrameForm& g, FakeHost& hh) {
         g.on(2, "b2").good = false;
         hh.click(*g.z);
       },
       "F:Z V:A V:a1 V:a2 V:a3 V:b1 X:b2 F:b2", 2, "b2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FrameForm g;
    FakeHost hh(g);
    hh.bind_views();
    g.Create();
    g.window_activated();
    g.Activate();
    hh.click(*g.a);
    g.trace.clear();
    r.act(g, hh);
    EXPECT_EQ(join(g.trace), r.trace);
    EXPECT_EQ(g.frame->ActivePage(), r.active_page);
    ASSERT_NE(g.ActiveControl(), nullptr);
    EXPECT_EQ(g.ActiveControl()->name(), r.focus);
  }
}

TEST_F(PageFrame, WalksSkipRemovedPagesAndReachTheLaterOnes) {
  f.frame->QoRemovePage(2);
  f.on(3, "c1").good = false;
  // Confirm: every control up to the end of the form.
  const int r = f.ValidObj2(f.qo_lastvld, f.count() + 1, f.count() + 1);
  EXPECT_EQ(r, -2);  // the frame put the focus on the failing control
  EXPECT_EQ(join(f.trace), "V:A V:a1 V:a2 V:a3 X:c1 F:c1");
  EXPECT_EQ(f.frame->ActivePage(), 3);
}

TEST_F(PageFrame, CtrlTabGoesRoundThePages) {
  h.click(f.on(1, "a1"));
  for (int want : {2, 3, 1}) {
    h.key(make_key(key::CtrlTab, kCtrl));
    EXPECT_EQ(f.frame->ActivePage(), want);
    EXPECT_TRUE(f.frame->QoPagesPublic(want)->FontBold);
  }
  EXPECT_FALSE(f.frame->QoPagesPublic(3)->FontBold);
}

TEST_F(PageFrame, ComingBackFromALaterPageRestoresTheSavedFocus) {
  h.click(f.on(1, "a3"));
  h.click(f.on(1, "a2"));
  (void)f.frame->SetActivePage(2);
  EXPECT_EQ(f.ActiveControl()->name(), "b1");
  (void)f.frame->SetActivePage(1);
  EXPECT_EQ(f.ActiveControl()->name(), "a2");  // saved on page 1
  f.qo_insert = true;                          // inserting: no saved focus
  (void)f.frame->SetActivePage(2);
  (void)f.frame->SetActivePage(1);
  EXPECT_EQ(f.ActiveControl()->name(), "a1");
}

TEST_F(PageFrame, AFailingControlWithNoOneToTakeTheFocusKeepsTheForm) {
  for (const char* n : {"a1", "a2", "a3"}) f.on(1, n).view().set_enabled(false);
  f.on(1, "a2").good = false;
  EXPECT_FALSE(f.frame->SetFocusEnabled(1, 1, 0, 1));
  EXPECT_FALSE(h.released);
  EXPECT_FALSE(f.released());
}

TEST_F(PageFrame, EveryPageLoadsWhateverPageIsActive) {
  int loads = 0;
  struct Counting : public CQOTextBox {
    Counting(int* n) : CQOTextBox("cnt"), n_(n) { qo_level = 1; }
    void LoadObj(int t) override {
      ++*n_;
      CQOTextBox::LoadObj(t);
    }
    int* n_;
  };
  f.frame->QoPagesPublic(1)->add<Counting>(&loads);
  (void)f.frame->SetActivePage(2);
  f.qo_mode = "UPD";
  loads = 0;
  f.LoadObj(0);
  EXPECT_EQ(loads, 1);  // page 1 loads though page 2 is active
}

// A grid on a page: refreshed on activation only after an event asked.
class GridPage : public CQOTabPage {
 public:
  GridPage(std::string name, std::vector<DataRow>* data, Trace* trace) : CQOTabPage(std::move(name), "Lineas") {
    grid = &add<PanelGrid>("grdpag", data, trace);
    grid->model().resize(300, 200);
  }
  PanelGrid* grid;
};

TEST_F(PageFrame, PageGridsRefreshOnceAfterAnEventAsked) {
  std::vector<DataRow> data = make_rows(5);
  auto& gp = f.frame->QoAddPage<GridPage>(4, "pag4", &data, &f.trace);
  ASSERT_NE(gp.find("grdpagQOSfRct"), nullptr);  // the grid's frame, on its page
  gp.grid->SetVisible(false);
  EXPECT_FALSE(gp.find("grdpagQOSfRct")->view().visible());
  EXPECT_FALSE(gp.find("grdpagQOSfRct2")->view().visible());
  gp.grid->SetVisible(true);
  gp.grid->LoadObj(3);
  const int before = gp.grid->fetches;
  (void)f.frame->SetActivePage(4);
  EXPECT_EQ(gp.grid->fetches, before);  // qo_refresh not set: no refresh
  (void)f.frame->SetActivePage(1);
  f.qo_refresh = 1;
  (void)f.frame->SetActivePage(4);
  EXPECT_GT(gp.grid->fetches, before);
  EXPECT_EQ(f.qo_refresh, 0);
  const int after = gp.grid->fetches;
  (void)f.frame->SetActivePage(1);
  (void)f.frame->SetActivePage(4);
  EXPECT_EQ(gp.grid->fetches, after);  // only once
  lt::session().close_all();
}

}  // namespace
}  // namespace vt::forms::test
