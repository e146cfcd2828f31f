// The plugin property dialog, opened modally and answered from the event loop.
#include "gui/options/form_plugin_options.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <climits>
#include <filesystem>
#include <set>

#include "gui/options/options_test_env.h"
#include "gui/options/spin_edit.h"
#include "tests/support/fake_plugins.h"

namespace {

using optest::WhenModal;

// The plugin's id, which prefixes its language keys and appears in the expected message and log
// texts.
constexpr char kId[] = "PV_QUENNL_TEST_DIALOG";

// A previewer with properties whose answers a test can script.
class ScriptedPlugin : public zvtest::FakePreviewHandler {
 public:
  explicit ScriptedPlugin(CZorvanta* engine, const char* id = kId) : FakePreviewHandler(engine, id) {}

  // Records every set call, refused or not, before refusing the names in refusedInt; all other
  // names go to the base plugin's stored values.
  bool SetIntProp(const char* name, int value) override {
    intSets.push_back(name);
    if (refusedInt.count(name) != 0) return false;
    return CPlugin::SetIntProp(name, value);
  }
  // noBounds makes the min, max and step getters answer false, so the dialog falls back to its own
  // bounds.
  bool GetIntPropMin(const char* name, int* value) override {
    return !noBounds && CPlugin::GetIntPropMin(name, value);
  }
  bool GetIntPropMax(const char* name, int* value) override {
    return !noBounds && CPlugin::GetIntPropMax(name, value);
  }
  bool GetIntPropStep(const char* name, int* value) override {
    return !noBounds && CPlugin::GetIntPropStep(name, value);
  }
  // noValues does the same for the current integer and string values.
  bool GetIntProp(const char* name, int* value) override {
    return !noValues && CPlugin::GetIntProp(name, value);
  }
  bool GetStrProp(const char* name, char* value) override {
    return !noValues && CPlugin::GetStrProp(name, value);
  }
  // Only the text "bad" fails the check, and the invalid-string test types it into row B.
  bool CheckStrPropValue(const char*, const char* value) override {
    return std::string(value) != "bad";
  }

  // Names passed to SetIntProp, in call order.
  std::vector<std::string> intSets;
  std::set<std::string> refusedInt;
  bool noBounds = false;
  bool noValues = false;
};

class PluginOptionsDialog : public optest::OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    if (IsSkipped()) return;
    // The arguments match the spin expectations below (name, value, minimum, maximum, step):
    // MinSize is 0 in 0 to 4096 and MaxSize 131072 in 2048 to 524288, both stepping 512.
    plugin_.AddIntProp("MinSize", 0, 0, 4096, 512);
    plugin_.AddIntProp("MaxSize", 131072, 2048, 524288, 512);
  }

  // Opens the dialog on plugin; look gets it with its rows while it shows,
  // then it is closed with button (null: by the dialog's own reject).
  void Open(CPluginBase* plugin, const std::function<void(TFormPluginOptions&)>& look,
            const char* button = "BtnCancel") {
    bool shown = false;
    // Runs once the modal window is up, while Execute is still inside exec.
    WhenModal([&](QWidget* modal) {
      auto* form = qobject_cast<TFormPluginOptions*>(modal);
      if (form == nullptr) {
        ADD_FAILURE() << "the property dialog is not the modal window";
        // Any other modal window is closed rather than left open.
        if (modal != nullptr) modal->close();
        return;
      }
      shown = true;
      look(*form);
      // When look has already closed the dialog, as Escape does, there is nothing left to click.
      if (form->isVisible()) form->findChild<QPushButton*>(button)->click();
    });
    dialog_.Execute(plugin);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialog_.PanelRows.empty()) << "rows live only while the dialog shows";
  }

  // Null when the row holds the other kind of editor.
  static TSpinEdit* Spin(const TPluginPropertyRow* row) { return qobject_cast<TSpinEdit*>(row->Editor); }
  static QLineEdit* Edit(const TPluginPropertyRow* row) { return qobject_cast<QLineEdit*>(row->Editor); }

  ScriptedPlugin plugin_{&ownEngine_};
  TFormPluginOptions dialog_;
};

TEST_F(PluginOptionsDialog, OneRowPerPropertyIntegersFirstInNameOrder) {
  Open(&plugin_, [](TFormPluginOptions& form) {
    // MinSize was added first, yet MaxSize is row 0: the rows follow the plugin's index order,
    // here by name.
    ASSERT_EQ(form.PanelRows.size(), 2u);
    EXPECT_EQ(form.PanelRows[0]->PropertyName, "MaxSize");
    EXPECT_EQ(form.PanelRows[1]->PropertyName, "MinSize");
    EXPECT_EQ(form.PanelRows[0]->geometry(), QRect(0, 0, 522, 28));
    EXPECT_EQ(form.PanelRows[1]->geometry(), QRect(0, 28, 522, 28));
    // Two rows of 28 put the panel at 56 and make the dialog 56 + 36 = 92 high.
    EXPECT_EQ(form.PanelButton->geometry().top(), 56);
    EXPECT_EQ(form.size(), QSize(522, 92));
    const TSpinEdit* spin = Spin(form.PanelRows[0]);
    ASSERT_NE(spin, nullptr);
    // 522 - 145 - 5: right-aligned with a 5-pixel gap.
    EXPECT_EQ(spin->geometry().left(), 372);
    EXPECT_EQ(spin->width(), 145);
    EXPECT_EQ(form.PanelRows[0]->Label->x(), 5);
    EXPECT_EQ(form.PanelRows[0]->Label->textFormat(), Qt::PlainText);
    EXPECT_EQ(spin->minimum(), 2048);
    EXPECT_EQ(spin->maximum(), 524288);
    EXPECT_EQ(spin->value(), 131072);
    EXPECT_EQ(spin->singleStep(), 512);
  });

  zvtest::FakePreviewHandler bare(&ownEngine_, "PV_QUENNL_TEST_BARE");
  // A plugin with no properties leaves only the 36-high button panel, at the top.
  Open(&bare, [](TFormPluginOptions& form) {
    EXPECT_TRUE(form.PanelRows.empty());
    EXPECT_EQ(form.size(), QSize(522, 36));
    EXPECT_EQ(form.PanelButton->geometry().top(), 0);
  });
}

TEST_F(PluginOptionsDialog, GettersThatAnswerFalseGiveTheFallbacks) {
  plugin_.AddStrProp("Folder", "/srv");
  plugin_.noBounds = true;
  plugin_.noValues = true;
  Open(&plugin_, [](TFormPluginOptions& form) {
    ASSERT_EQ(form.PanelRows.size(), 3u);
    // Row 0 is MaxSize; both integer rows come before the string row at index 2.
    const TSpinEdit* spin = Spin(form.PanelRows[0]);
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), INT_MAX);
    EXPECT_EQ(spin->value(), 0);
    EXPECT_EQ(spin->singleStep(), 1);
    const QLineEdit* edit = Edit(form.PanelRows[2]);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(edit->text().isEmpty());
    // 522 - 250 - 5.
    EXPECT_EQ(edit->geometry().left(), 267);
    EXPECT_EQ(edit->width(), 250);
  });
}

TEST_F(PluginOptionsDialog, SpinsStepButTakeNoTypedText) {
  int stepped = 0;
  Open(
      &plugin_,
      [&](TFormPluginOptions& form) {
        TSpinEdit* spin = Spin(form.PanelRows[1]);  // MinSize 0, step 512
        // Typed digits leave the value at 0; only stepping changes it, by the plugin's 512.
        QTest::keyClicks(spin, "77");
        EXPECT_EQ(spin->value(), 0);
        QTest::keyClick(spin, Qt::Key_Up);
        stepped = spin->value();
      },
      "BtnOK");
  EXPECT_EQ(stepped, 512);
  int value = -1;
  // OK wrote the stepped value back to the plugin.
  plugin_.GetIntProp("MinSize", &value);
  EXPECT_EQ(value, 512);
}

TEST_F(PluginOptionsDialog, OKSetsEveryIntegerRowEvenUnchanged) {
  Open(&plugin_, [](TFormPluginOptions&) {}, "BtnOK");
  // OK sets both integer rows in row order even though nothing changed; the Cancel opening adds no
  // call.
  EXPECT_EQ(plugin_.intSets, (std::vector<std::string>{"MaxSize", "MinSize"}));
  Open(&plugin_, [](TFormPluginOptions&) {}, "BtnCancel");
  EXPECT_EQ(plugin_.intSets.size(), 2u) << "Cancel applies nothing";
}

TEST_F(PluginOptionsDialog, CancelAndEscapeApplyNothing) {
  for (bool escape : {false, true}) {
    Open(&plugin_, [escape](TFormPluginOptions& form) {
      // The change is made in the editor only; neither way of closing writes it back.
      Spin(form.PanelRows[0])->setValue(4096);
      // Escape closes the dialog, so Open then has nothing to click.
      if (escape) QTest::keyClick(&form, Qt::Key_Escape);
    });
    int value = -1;
    plugin_.GetIntProp("MaxSize", &value);
    EXPECT_EQ(value, 131072) << escape;
  }
  EXPECT_TRUE(plugin_.intSets.empty());
}

TEST_F(PluginOptionsDialog, AnInvalidStringStopsTheRowsAfterIt) {
  for (const char* name : {"A", "B", "C"}) plugin_.AddStrProp(name, "old");
  Open(
      &plugin_,
      [](TFormPluginOptions& form) {
        // Two integer rows first, then A, B and C at rows 2 to 4.
        ASSERT_EQ(form.PanelRows.size(), 5u);
        Spin(form.PanelRows[0])->setValue(4096);
        Edit(form.PanelRows[2])->setText("new A");
        Edit(form.PanelRows[3])->setText("bad");
        Edit(form.PanelRows[4])->setText("new C");
      },
      "BtnOK");
  // MaxSize and A come before the rejected B and are applied; C, after it, keeps its old text.
  char value[1024];
  plugin_.GetStrProp("A", value);
  EXPECT_STREQ(value, "new A");
  plugin_.GetStrProp("B", value);
  EXPECT_STREQ(value, "old");
  plugin_.GetStrProp("C", value);
  EXPECT_STREQ(value, "old");
  int maxSize = 0;
  plugin_.GetIntProp("MaxSize", &maxSize);
  EXPECT_EQ(maxSize, 4096);
  // One message, for B only, built from the language's invalid-value text. A failed check is shown
  // rather than logged, and OK still closed the dialog.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], std::string("\"bad\" is not a valid value for ") + kId + ".B of " + kId +
                              ".Name.");
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_TRUE(LogTexts("GUI.PluginOptions").empty());
}

TEST_F(PluginOptionsDialog, ARefusedIntegerIsLoggedAndTheRestApplied) {
  // The refused MaxSize is logged once, at level 3 under the dialog's category, and MinSize after
  // it is still set.
  plugin_.refusedInt = {"MaxSize"};
  Open(
      &plugin_,
      [](TFormPluginOptions& form) {
        Spin(form.PanelRows[0])->setValue(8192);
        Spin(form.PanelRows[1])->setValue(1024);
      },
      "BtnOK");
  EXPECT_EQ(LogTexts("GUI.PluginOptions"),
            (std::vector<std::string>{std::string("Error setting ") + kId +
                                      " integer property MaxSize to 8192"}));
  EXPECT_EQ(LogLevels("GUI.PluginOptions"), (std::vector<int>{3}));
  int minSize = 0;
  plugin_.GetIntProp("MinSize", &minSize);
  EXPECT_EQ(minSize, 1024);
}

TEST_F(PluginOptionsDialog, LabelsAndTitleFromTheLanguage) {
  plugin_.AddStrProp("Folder", "");
  // MinSize gets its own text with markup; Generic.Folder is set to show that a string row does
  // not use it.
  AppLanguage->SetText((std::string(kId) + ".MinSize").c_str(), "<b>Smallest</b>");
  AppLanguage->SetText("Generic.Folder", "shared folder text");
  AppLanguage->SetText((std::string(kId) + ".DisplayName").c_str(), "Test <i>viewer</i>");
  Open(&plugin_, [](TFormPluginOptions& form) {
    ASSERT_EQ(form.PanelRows.size(), 3u);
    // Integers fall back to the shared text, strings do not; markup stays text.
    EXPECT_EQ(form.PanelRows[0]->Label->text(), "Maximum file size (kB)");
    EXPECT_EQ(form.PanelRows[1]->Label->text(), "<b>Smallest</b>");
    // With no text of its own, the string label is the key itself.
    EXPECT_EQ(form.PanelRows[2]->Label->text(), QString(kId) + ".Folder");
    for (const TPluginPropertyRow* row : form.PanelRows) {
      EXPECT_EQ(row->Label->textFormat(), Qt::PlainText);
    }
    // The title uses the DisplayName text as given, markup included.
    EXPECT_EQ(form.windowTitle(), "Test <i>viewer</i> settings");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form.BtnOK->isDefault());
  });
}

TEST_F(PluginOptionsDialog, ScreenshotOfTheJPEGHandler) {
  // Uses the shipped engine, and skips when the JPEG handler was not built.
  CZorvanta* engine = optest::ShippedPluginEngine();
  CPluginBase* jpeg = nullptr;
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    CPluginBase* handler = engine->GetContentHandler(i);
    if (std::string(handler->GetName()) == "CH_QUENNL_IMAGE_JPEG") jpeg = handler;
  }
  if (jpeg == nullptr) GTEST_SKIP() << "CH_JFIF.so was not built into " << optest::BinDir();
  std::string saved;
  QSize size;
  Open(jpeg, [&](TFormPluginOptions& form) {
    size = form.size();
    saved = optest::SaveScreenshot(form, "plugin-options.png");
  });
  ASSERT_FALSE(saved.empty());
  const QImage image(QString::fromStdString(saved));
  // The saved image has the dialog's size.
  EXPECT_EQ(image.size(), size);
  EXPECT_EQ(size.width(), 522);
}

}  // namespace
