// The tree view component (`treeview`): the ERP's reusable hierarchy
// control.  Forms drop it in and drive it by node index (TreeModel: 1, 2, ...
// in creation order, 0 for none); it shows trees with icons of the shared
// icon list, check boxes, hidden per-node values ("extra"), subtree copies,
// and drag and drop carrying a node's hidden value as text.  What the user
// does reaches the owning form through the hook events, empty here:
// nodeclick, nodeRightClick, nodedblClick, nodecheck, open, Drop (override
// them, or set the matching on_... functions).
//
// The component is toolkit-free.  The screen side is a TreeViewPort (the Qt
// host's vt/qtcomponents/treewidget.h) that shows the nodes and hands the
// user's actions to the event methods below (mouse_down, node_click, ...):
// the same state machine runs under the Qt host and in the tests.
//
// Behaviour worth knowing:
//   * A check mark changed by code (check()) raises no nodecheck.  A check
//     box changed by the user makes that node lastClick, runs check() with
//     both propagation flags when autocheck is 1, then raises nodecheck.
//     Only unchecking propagates upwards: checking a node never checks its
//     ancestors (no automatic three-state marks).
//   * A right click selects the node and raises only nodeRightClick; a key
//     press counts as a left click (arrow keys raise nodeclick).
//   * A drop outside every node gives DropNode 0 and still raises Drop.
//   * add() with an image the shared list lacks: a key with a dot is
//     composed from its two parts (imagelist::getimage), any other key
//     becomes "none".
//   * Any other failure (an index that names no node, a replicate into its
//     own source) shows "kel.treeview.<method> -> <message>" and the program
//     goes on.
//   * replicate() copies the real children of every node as they were when
//     it started, whatever their indexes, and refuses a destination inside
//     the source.
//   * During a drag over the tree, the pointer less than 50 pixels from the
//     top or bottom edge scrolls the tree a line every 100 ms.
//
// As a control of a form the component takes part in the control protocol
// doing nothing (loadobj, initlevel, Refresh); its key presses go to the
// form's key handler like every control's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vt/components/treemodel.h"
#include "vt/forms/control.h"
#include "vt/kernel/containers.h"
#include "vt/value.h"

namespace vt {

class imagelist;

// The on-screen tree.  The component calls these after every change of its
// nodes or state; the port never changes the component itself, it reports
// the user's actions through the component's event methods.
class TreeViewPort {
 public:
  virtual ~TreeViewPort() = default;
  virtual void cleared() = 0;
  // A node was added as the last child of its parent.
  virtual void added(const TreeNode& node) = 0;
  // The node was removed with its subtree.
  virtual void removed(int index) = 0;
  // Text, image, bold, checked or expanded changed.
  virtual void changed(const TreeNode& node) = 0;
  // Scrolls so that the node is visible (its ancestors are open already).
  virtual void ensure_visible(int index) = 0;
  // The drop-highlighted node (0: none).
  virtual void set_drop_highlight(int index) = 0;
  // The control's selected item (0: none).
  virtual int current() const = 0;
  virtual void set_current(int index) = 0;
  // One line up (-1) or down (1), as the scroll bar's arrows do.
  virtual void scroll_line(int direction) = 0;
  // The drag-scroll timer's interval in milliseconds, 0 stopped.
  virtual void set_timer(int interval_ms) = 0;
  virtual void set_checkboxes(bool on) = 0;
  // Drag start automatic when `source`; drops accepted when `dest`.
  virtual void set_drag_modes(bool source, bool dest) = 0;
};

class treeview : public forms::QOControl {
 public:
  explicit treeview(std::string name = "treeview");
  ~treeview() override;
  std::string class_name() const override { return "treeview"; }
  forms::ControlKind kind() const override { return forms::ControlKind::ActiveX; }

  // The screen side (null: none).  Attaching shows every node at once.
  void attach_port(TreeViewPort* port);
  TreeViewPort* port() const { return port_; }
  // The icon list the nodes take their images from: the shared qoimagelist
  // when it existed at creation (null: none; image keys are then kept as
  // given).
  const std::shared_ptr<imagelist>& images() const { return images_; }
  void set_images(std::shared_ptr<imagelist> list) { images_ = std::move(list); }
  const TreeModel& nodes() const { return model_; }

  // ---- Methods -------------------------------------------------------------
  // Removes every node; selected and replications become 0.
  void clear();
  // Creates a node as the last child of `parent` (0 or empty: a top-level
  // node) with the image as its normal and selected image, the extra value,
  // bold when `bold` is not empty.  The key is accepted and not used.
  // Answers the new index (0 after a failure).
  int add(const Value& parent, const Value& key, std::string_view text, std::string_view image,
          const Value& extra = Value(), const Value& bold = Value());
  // Copies the source subtree under the destination (0: at the top level):
  // with the flag "S" the source node itself too, answering its copy;
  // otherwise only its descendants, answering the destination.  Copies take
  // text, image and extra value and are neither bold, expanded nor checked.
  // `work` is ignored.  0 after a failure.
  int replicate(int source, int destination, const Value& flag = Value(), const Value& work = Value());
  void expand(int index);
  void collapse(int index);
  // Opens the ancestors and scrolls so that the node is visible.
  void goto_(int index);
  // The node (null after a failure).
  const TreeNode* node(int index);
  // The extra value; extra(0) is empty text.
  Value extra(int index);
  void setextra(int index, const Value& value);
  std::string getnodetext(int index);
  void setnodetext(int index, std::string_view text);
  std::string getnodeimage(int index);
  int nparent(int index);
  int children(int index);
  int firstchild(int index);
  void remove(int index);
  bool ischecked(int index);
  // Sets the check mark: propagate_down gives the whole subtree the value;
  // propagate_up with false clears every ancestor's mark.  Raises no event.
  void check(int index, bool checked, bool propagate_down = false, bool propagate_up = false);
  // Drag start when `source` is not empty, drops when `dest` is not empty.
  void setdragdrop(const Value& source, const Value& dest);
  void loadobj(const Value& = Value()) {}
  void initlevel(const Value& = Value()) {}

  // ---- Properties ----------------------------------------------------------
  int selected = 0;
  int expanded = 0;
  int replications = 0;
  int lastButton = 1;
  bool dndsource = false;
  bool dnddest = false;
  int autocheck = 0;
  int scrollDir = 1;
  int DropNode = 0;
  std::string DropData;
  // lastClick: the node under the mouse at the last mouse-down, or whose
  // check box changed last; null when none.
  const TreeNode* lastClick() const { return model_.node(last_click_); }
  int lastclicked() const { return model_.valid(last_click_) ? last_click_ : 0; }
  bool checkboxes() const { return checkboxes_; }
  void set_checkboxes(const Value& on);
  int count() const { return model_.count(); }
  int listcount() const { return model_.count(); }
  // The drag-scroll timer (timer1): its interval, 0 when off.
  int timer_interval() const { return timer_interval_; }
  // The drop-highlighted node (0: none).
  int drop_highlight() const { return drop_highlight_; }

  // ---- Hook events (empty; the owning form overrides) ----------------------
  virtual void nodeclick();
  virtual void nodeRightClick();
  virtual void nodedblClick();
  virtual void nodecheck();
  virtual void open();
  virtual void Drop();
  std::function<void(treeview&)> on_nodeclick, on_nodeRightClick, on_nodedblClick, on_nodecheck, on_open, on_Drop;

  // ---- What the user did (called by the port) -------------------------------
  // Mouse button down (1 left, 2 right) over a node (0: none).
  void mouse_down(int node_under, int button);
  // A key went down in the tree.
  void key_down();
  // The control selected a node (after a mouse-down or a keyboard move).
  void node_click(int index);
  // The user expanded / collapsed a node.
  void node_expanded(int index);
  void node_collapsed(int index);
  void dbl_click();
  // The user changed a node's check box to `checked`.
  void user_checked(int index, bool checked);
  // A drag starts from the tree: the text it carries.
  std::string drag_start();
  // The pointer moves over the tree during a drag, `y` pixels from the top
  // of a tree `height` pixels high, over a node (0: none).
  void drag_over(int node_under, int y, int height);
  // Something was dropped over a node (0: none) carrying the text.
  void drop(int node_under, std::string_view text);
  // The drag that started here ended (dropped or cancelled).
  void drag_end();
  // The drag-scroll timer ticked.
  void timer_tick();

  // ---- Control protocol: nothing to load, validate or refresh ---------------
  void LoadObj(int loadtype) override { (void)loadtype; }
  bool InitLevel(int level) override {
    (void)level;
    return true;
  }
  bool ValidObj() override { return true; }
  void LoadOld() override {}
  void Refresh() override {}

  // Shows "kel.treeview.<method> -> <message>" (and logs it).
  void report(std::string_view method, std::string_view message) const;

 private:
  bool need(int index, std::string_view method);
  std::string resolve_image(std::string_view image);
  int copy_of(int source, int under);
  void set_timer(int ms);
  void highlight(int index);
  void changed(int index);

  TreeModel model_;
  TreeViewPort* port_ = nullptr;
  std::shared_ptr<imagelist> images_;
  vt::stack pila1, pila2;
  int last_click_ = 0;
  bool checkboxes_ = false;
  int timer_interval_ = 0;
  int drop_highlight_ = 0;
};

// The text form a value takes when it travels as text (drag and drop):
// text as it is, numbers without trailing zeros, dates in the application's
// format, logical values .T. / .F., null as empty text.
std::string value_as_text(const Value& v);

}  // namespace vt
