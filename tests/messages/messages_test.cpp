#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixture.h"
#include "vt/messages/messages.h"
#include "vt/registry.h"

using vt::Date;
using vt::DateTime;
using vt::Value;

using Messages = MessagesTest;

TEST_F(Messages, MessageTextOfEachKind) {
  EXPECT_EQ(vt::message_text(1234.5), "   1234.50");
  EXPECT_EQ(vt::message_text(5), "      5.00");
  EXPECT_EQ(vt::message_text(-0.125), "     -0.13");
  EXPECT_EQ(vt::message_text(Date::ymd(2003, 7, 5)), "05/07/03");
  EXPECT_EQ(vt::message_text(DateTime::of(2003, 7, 5, 9, 4, 7)), "05/07/03 09:04:07");
  EXPECT_EQ(vt::message_text(Value("  a b  ")), "  a b  ");
  EXPECT_EQ(vt::message_text(true), ".T.");
  EXPECT_EQ(vt::message_text(Value()), "");
  vt::rt().set.century_on = true;
  EXPECT_EQ(vt::message_text(Date::ymd(2003, 7, 5)), "05/07/2003");
}

TEST_F(Messages, QoMsgwCreatesShowsAndFillsTheStatusLine) {
  EXPECT_EQ(vt::qotb(), nullptr);
  vt::qo_msgw(Value("  Procesando   "));
  auto bar = vt::qotb();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->visible());
  EXPECT_EQ(bar->GetMessageValue(), "  Procesando");  // trailing blanks dropped, leading kept
  EXPECT_EQ(ui->message, "  Procesando");
  EXPECT_TRUE(ui->visible);
  vt::qo_msgw(1234.5);
  EXPECT_EQ(bar->GetMessageValue(), "   1234.50");
  vt::qo_msgw(Date::ymd(2003, 7, 5));
  EXPECT_EQ(ui->message, "05/07/03");
  EXPECT_EQ(vt::qotb(), bar) << "one status line per run";
  EXPECT_EQ(bar->message_count(), 3);
  // Generated code reaches it as the public variable qotb.
  ASSERT_TRUE(vt::rt().get_var("QOTB").has_value());
  EXPECT_EQ(vt::rt().get_var("qotb")->object_as<vt::QOToolBar>(), bar);
}

TEST_F(Messages, QoMsgwOnAHiddenBar) {
  vt::qo_msgw(Value("uno"));
  auto bar = vt::qotb();
  bar->HideSB();
  EXPECT_FALSE(ui->visible);
  vt::qo_msgw(Value(""));
  EXPECT_FALSE(bar->visible()) << "an empty text leaves a hidden bar hidden";
  EXPECT_FALSE(ui->visible);
  EXPECT_EQ(bar->GetMessageValue(), "");
  EXPECT_EQ(ui->message, "");
  vt::qo_msgw(Value("   "));
  EXPECT_FALSE(bar->visible()) << "blanks trim to an empty text";
  vt::qo_msgw(Value("dos"));
  EXPECT_TRUE(bar->visible());
  EXPECT_TRUE(ui->visible);
  EXPECT_EQ(ui->message, "dos");
}

TEST_F(Messages, WaitWindowTakesMessagesAwayFromTheStatusLine) {
  vt::qo_msgw(Value("antes"));
  ui->events.clear();
  vt::qoauxwin("SET");
  const vt::RtWindow* wait = vt::windows().find("_WWAIT");
  const vt::RtWindow* msg = vt::windows().find("_wmsg");
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(vt::windows().front(), "_WWAIT");
  EXPECT_EQ(wait->layout.rows, 5);
  EXPECT_EQ(wait->layout.cols, 50);
  // Screen 1024 x 768 at qosx 6 / qosy 13: 170 columns, 59 rows.
  EXPECT_EQ(wait->layout.row, std::floor(59.0 / 2) - 6);
  EXPECT_EQ(wait->layout.col, 85 - 25);
  EXPECT_TRUE(wait->layout.bold);
  EXPECT_EQ(wait->layout.font_size, 8);
  EXPECT_EQ(wait->layout.bg, (vt::ui::Rgb{192, 192, 192}));
  EXPECT_EQ(msg->layout.parent, "_WWAIT");
  EXPECT_EQ(msg->layout.rows, 1);
  EXPECT_EQ(msg->layout.cols, 43);
  EXPECT_EQ(msg->layout.row, 2);
  EXPECT_EQ(msg->layout.col, 3);
  EXPECT_EQ(msg->layout.bg, (vt::ui::Rgb{255, 255, 255}));
  ASSERT_EQ(ui->drawings.size(), 1u);
  EXPECT_EQ(ui->drawings[0].first, "_WWAIT");
  EXPECT_EQ(ui->drawings[0].second.strokes.size(), 8u);
  EXPECT_FALSE(ui->drawings[0].second.fill);

  vt::qo_msgw(Value("Espere por favor  "));
  EXPECT_TRUE(ui->of("message").empty()) << "the status line is not touched";
  ASSERT_FALSE(ui->of("write").empty());
  EXPECT_EQ(ui->of("write").back().text, "_WMSG");
  EXPECT_EQ(ui->of("write").back().extra, " Espere por favor");
  EXPECT_EQ(vt::qotb()->GetMessageValue(), "antes");
  // Inside the wait window _WMSG keeps its 43 columns even for a longer text.
  vt::qo_msgw(Value(std::string(60, 'x')));
  EXPECT_EQ(vt::windows().find("_WMSG")->layout.cols, 43);

  vt::qoauxwin("");
  EXPECT_FALSE(vt::windows().exists("_WWAIT"));
  EXPECT_FALSE(vt::windows().exists("_WMSG"));
  vt::qo_msgw(Value("despues"));
  EXPECT_EQ(ui->message, "despues");
}

TEST_F(Messages, MessageWindowIsCentredAndWidensToTheText) {
  // 170 columns by 59 rows.
  vt::qo_rmsgw("hola");
  const vt::RtWindow* w = vt::windows().find("_WMSG");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->layout.cols, 8);
  EXPECT_EQ(w->layout.col, 83);
  EXPECT_EQ(w->layout.row, 28);
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(vt::windows().front(), "_WMSG");
  EXPECT_EQ(w->lines.back(), " hola");

  vt::qo_rmsgw("un texto algo mas largo");
  w = vt::windows().find("_WMSG");
  EXPECT_EQ(w->layout.cols, 27);
  EXPECT_EQ(w->layout.col, (170 - 23) / 2);
  vt::qo_rmsgw("corto");
  EXPECT_EQ(vt::windows().find("_WMSG")->layout.cols, 27) << "a shorter text does not shrink it";

  const std::string longer(400, 'z');
  vt::qo_rmsgw(longer);
  EXPECT_EQ(vt::windows().find("_WMSG")->layout.col, 0) << "a text longer than the screen starts at column 0";
  EXPECT_EQ(vt::windows().find("_WMSG")->lines.size(), 1u) << "a one-row window keeps its last line only";
  // While _WMSG is in front, qo_msgw writes there too.
  vt::qo_msgw(Value("via msgw"));
  EXPECT_EQ(vt::windows().find("_WMSG")->lines.back(), " via msgw");
  EXPECT_EQ(vt::qotb(), nullptr);
}

TEST_F(Messages, ReorganisationWindowCollectsTheLines) {
  vt::windows().open_reorg_window();
  vt::qo_msgw(Value("Tabla CDOCUM"));
  vt::qo_rmsgw("Tabla CDOCUL");
  const auto* out = vt::windows().reorg_output();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0], "Tabla CDOCUM");
  EXPECT_EQ((*out)[1], "Tabla CDOCUL");
  EXPECT_FALSE(vt::windows().exists("_WMSG"));
  EXPECT_EQ(vt::qotb(), nullptr);
  vt::windows().close_reorg_window();
  vt::qo_msgw(Value("fin"));
  EXPECT_EQ(ui->message, "fin");
}

TEST_F(Messages, QoErrmwShowsAnExclamationBoxWithTheOutputWindowsTitle) {
  vt::qo_errmw(Value("Fin  "));
  ASSERT_EQ(ui->boxes.size(), 1u);
  EXPECT_EQ(ui->boxes[0].text, "Fin  ") << "not trimmed";
  EXPECT_EQ(ui->boxes[0].title, "Veltrana");
  EXPECT_EQ(ui->boxes[0].icon, vt::ui::Icon::Exclamation);
  EXPECT_EQ(ui->boxes[0].buttons, vt::ui::Buttons::Ok);
  vt::qo_errmw(5);
  EXPECT_EQ(ui->boxes[1].text, "      5.00");
  vt::ui::WindowLayout w;
  w.name = "wdoc";
  w.title = "Documentos";
  vt::windows().define(w);
  vt::windows().activate("wdoc");
  vt::qo_errmw(Date::ymd(2022, 12, 31));
  EXPECT_EQ(ui->boxes[2].title, "Documentos");
  EXPECT_EQ(ui->boxes[2].text, "31/12/22");
}

TEST_F(Messages, IdiomModeByLanguage) {
  struct Case {
    const char* lang;
    const char* ins;
    const char* upd;
    const char* dlt;
  } cases[] = {
      {"spa", "Insertar", "Modificar", "Eliminar"},
      {"por", "Inserir", "Atualizar", "Eliminar"},
      {"ita", "Inserimento", "Variazione", "Eliminazione"},
      {"eng", "Add", "Update", "Delete"},
      {"", "Add", "Update", "Delete"},
  };
  for (const auto& c : cases) {
    vt::rt().qo_msgl = c.lang;
    EXPECT_EQ(vt::IdiomMode("INS"), c.ins) << c.lang;
    EXPECT_EQ(vt::IdiomMode("UPD"), c.upd) << c.lang;
    EXPECT_EQ(vt::IdiomMode("DLT"), c.dlt) << c.lang;
    EXPECT_EQ(vt::IdiomMode("DSP"), "DSP");
    EXPECT_EQ(vt::IdiomMode("ins"), "ins");
  }
}

TEST_F(Messages, ToolBarPanelsModeAndDocking) {
  auto bar = vt::qotb_create();
  EXPECT_EQ(bar->qo_mode, "");
  EXPECT_EQ(bar->qosb.panel(1).text, "");
  bar->qo_mode = "UPD";
  bar->RefreshMode();
  EXPECT_EQ(bar->qosb.panel(1).text, " Modificar");
  EXPECT_EQ(ui->mode, " Modificar");
  EXPECT_EQ(bar->qosb.panel1_width(), 10);
  EXPECT_EQ(bar->qosb.panel2_width(100), 90);
  EXPECT_EQ(bar->qosb.panel2_width(5), 1);
  bar->HideMode();
  EXPECT_FALSE(bar->qosb.panel(1).enabled);
  EXPECT_EQ(ui->of("mode_enabled").back().text, "0");
  bar->ShowMode();
  EXPECT_TRUE(bar->qosb.panel(1).enabled);

  bar->SetIconText("Listo", Value("icono.ico"));
  EXPECT_EQ(bar->GetMessageValue(), "Listo");
  EXPECT_EQ(ui->message, "Listo");
  EXPECT_EQ(bar->qosb.panel(1).text, " Modificar") << "panel 1 untouched";
  bar->Clear();
  EXPECT_EQ(bar->GetMessageValue(), "");

  for (vt::Dock d : {vt::Dock::Top, vt::Dock::Left, vt::Dock::Right, vt::Dock::Floating}) {
    bar->dock(d);
    EXPECT_EQ(bar->docked(), vt::Dock::Bottom);
  }
}

TEST_F(Messages, ColourArguments) {
  vt::ui::Rgb fg, bg;
  ASSERT_TRUE(vt::parse_colour(Value("RGB(0,0,0,192,192,192)"), fg, bg));
  EXPECT_EQ(fg, (vt::ui::Rgb{0, 0, 0}));
  EXPECT_EQ(bg, (vt::ui::Rgb{192, 192, 192}));
  ASSERT_TRUE(vt::parse_colour(Value(" rgb( 10, 20 ,30 ) "), fg, bg));
  EXPECT_EQ(fg, (vt::ui::Rgb{10, 20, 30}));
  EXPECT_EQ(bg, fg);
  ASSERT_TRUE(vt::parse_colour(Value(255 + 128 * 256), fg, bg));
  EXPECT_EQ(fg, (vt::ui::Rgb{255, 128, 0}));
  for (const char* bad : {"", "RGB", "RGB()", "RGB(1,2)", "RGB(1,2,3,4)", "RGB(256,0,0)", "RGB(1,2,3", "RGB(1,2,3)x",
                          "RGB(-1,2,3)", "RGB(1,,3)", "HSV(1,2,3)", "RGB(99999,1,1)"})
    EXPECT_FALSE(vt::parse_colour(Value(bad), fg, bg)) << bad;
  EXPECT_FALSE(vt::parse_colour(Value(-1), fg, bg));
  EXPECT_FALSE(vt::parse_colour(Value(true), fg, bg));
}

TEST_F(Messages, SingleBorderCapsThePenAndMovesTheFarLinesIn) {
  vt::rt().qosx = 6;
  vt::rt().qosy = 13;
  const auto d = vt::border_drawing(1, 1, 3, 48, Value("RGB(255,0,0)"), false, "single", 9);
  ASSERT_EQ(d.strokes.size(), 4u);
  for (const auto& s : d.strokes) {
    EXPECT_EQ(s.pen, 6);
    EXPECT_EQ(s.colour, (vt::ui::Rgb{255, 0, 0}));
  }
  const double X = 1.0 / 6, Y = 1.0 / 13, r = 1 + 48 - X, b = 1 + 3 - Y;
  EXPECT_DOUBLE_EQ(d.strokes[2].row1, b + 2 * Y - 5.0 / 13);  // bottom, moved up by pen - 1 pixels
  EXPECT_DOUBLE_EQ(d.strokes[2].col2, r + 3 * X);
  EXPECT_DOUBLE_EQ(d.strokes[3].col1, r + 2 * X - 5.0 / 6);  // right, moved left
  EXPECT_DOUBLE_EQ(d.strokes[0].row1, 1 - 2 * Y);
  EXPECT_EQ(vt::border_drawing(1, 1, 3, 48, Value("RGB(255,0,0)"), false, "single", 3).strokes[0].pen, 3);
  EXPECT_EQ(vt::border_drawing(1, 1, 3, 48, Value("RGB(255,0,0)"), false, "single", 0).strokes[0].pen, 1);
}

TEST_F(Messages, ThreeDBordersAndFill) {
  const auto raised = vt::border_drawing(2, 3, 4, 10, Value("RGB(0,0,0,192,192,192)"), true, "3D", 1);
  ASSERT_TRUE(raised.fill);
  EXPECT_EQ(raised.fill_colour, (vt::ui::Rgb{192, 192, 192}));
  const double X = 1.0 / 6, Y = 1.0 / 13, r = 3 + 10 - X, b = 2 + 4 - Y;
  EXPECT_DOUBLE_EQ(raised.fill_top, 2 - 2 * Y);
  EXPECT_DOUBLE_EQ(raised.fill_right, r + 3 * X);
  EXPECT_DOUBLE_EQ(raised.fill_bottom, b + 3 * Y);
  ASSERT_EQ(raised.strokes.size(), 8u);
  // Outer top/left dark, outer bottom/right white, inner top/left black, inner bottom/right light.
  const vt::ui::Rgb want[] = {{128, 128, 128}, {128, 128, 128}, {255, 255, 255}, {255, 255, 255},
                              {0, 0, 0},       {0, 0, 0},       {192, 192, 192}, {192, 192, 192}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(raised.strokes[i].colour, want[i]) << i;
  for (const auto& s : raised.strokes) EXPECT_EQ(s.pen, 1);

  const auto sunken = vt::border_drawing(2, 3, 4, 10, Value("RGB(0,0,0,192,192,192)"), false, "3D", 1);
  EXPECT_FALSE(sunken.fill);
  ASSERT_EQ(sunken.strokes.size(), 8u);
  int white = 0, dark = 0;
  for (const auto& s : sunken.strokes) {
    white += s.colour == vt::ui::Rgb{255, 255, 255};
    dark += s.colour == vt::ui::Rgb{128, 128, 128};
  }
  EXPECT_EQ(white, 4);
  EXPECT_EQ(dark, 4);
  EXPECT_DOUBLE_EQ(sunken.strokes[2].col1, 3);  // bottom inner starts at the left edge itself

  const auto other = vt::border_drawing(2, 3, 4, 10, Value(255), true, "double", 1);
  EXPECT_TRUE(other.fill);
  EXPECT_TRUE(other.strokes.empty()) << "another type draws only the fill";
}

TEST_F(Messages, HandlersAreReachableByName) {
  vt::register_message_handlers();
  vt::Args a{Value("por nombre")};
  ASSERT_TRUE(vt::handlers().call("QO_MSGW", a).ok());
  EXPECT_EQ(ui->message, "por nombre");
  vt::Args b{Value("SET")};
  ASSERT_TRUE(vt::handlers().call("qoauxwin", b).ok());
  EXPECT_TRUE(vt::windows().exists("_WWAIT"));
}
