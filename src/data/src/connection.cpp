/*
 * Attaches an object to a named data store and passes its properties on to the data-access
 * library. GetDataStore names the object and runs InitDbConn, which prepares the run time, finds
 * or creates the connection handle and publishes it as a run-time variable. Opening and closing
 * then use the handle, while the property accessors use the store's name. Failures are mostly kept
 * in err_code_, which ErrDescription turns into text. ArrayCollection is a separate list of
 * numbers by id, placed in the run-time context.
 */
#include "vt/data/connection.h"

#include "vt/context.h"
#include "vt/data/qodata.h"
#include "vt/latin1.h"
#include "vt/log.h"
#include "vt/registry.h"
#include "vt/ui.h"

namespace vt {
namespace {

// Runs a start-up routine by name; an unknown one is a visible error.
void run_startup_routine(std::string_view name, Args args = {}) {
  // A failure is logged and shown, but the caller is not told and goes on with its next step.
  auto r = handlers().call(name, args);
  if (r) return;
  log::error("data store: " + r.error().message);
  ui::MessageBox box;
  box.text = r.error().message;
  box.title = rt().qo_mnu_tit;
  box.icon = ui::Icon::Stop;
  (void)ui::current().message_box(box);
}

}  // namespace

// Creates the collection only when there is none, so repeated calls keep the entries already
// stored.
void qodatadc() {
  if (!rt().qodatarc.object_as<ArrayCollection>())
    rt().qodatarc = Value(ObjectRef(std::make_shared<ArrayCollection>()));
}

// The flag is only tested here. DclConnVar sets it once a store is attached, and qo_odbc_end
// clears it.
void QoDbConnection::SoftConnect() {
  if (rt().qoconnected) return;
  qodatadc();
  run_startup_routine("qodclcon");
  run_startup_routine("qoprecon");
}

void QoDbConnection::InitDbConn(std::string_view name) {
  SoftConnect();
  if (name.empty()) {
    err_code_ = 4;
    conn_hnd_ = kNoHandle;
    return;
  }
  Handle16 h = kNoHandle;
  bool made = false;
  Status16 st = QO_DB_GetConnId(name, h);
  // A connection the library already knows is reused. Only one created here gets the qoinises
  // routine below, so attaching to the same store again does not repeat its session set-up.
  if (st != kOk || h == kNoHandle) {
    st = QO_DB_Connect(name, h);
    made = true;
  }
  if (st != kOk) {
    err_code_ = 3;
    conn_hnd_ = kNoHandle;
    return;
  }
  err_code_ = 0;
  conn_hnd_ = h;
  // Comes before qoinises, so that the routine already finds the handle variable: for the name
  // "Sales" that is HConn_Sales.
  DclConnVar(name, h);
  if (made) run_startup_routine("qoinises", Args{Value(std::string(name))});
}

void QoDbConnection::DclConnVar(std::string_view name, Handle16 handle) {
  const std::string var = "HConn_" + std::string(name);
  (void)rt().set_var(var, Value(handle));
  rt().qoconnected = true;
}

// Guards the calls that need an attached store, and records code 2 when there is none.
bool QoDbConnection::TestAttached() {
  if (conn_hnd_ == kNoHandle) {
    err_code_ = 2;
    return false;
  }
  return true;
}

// Gives 0 on success, -1 when the library cannot open the connection, and 2 when no store is
// attached.
int QoDbConnection::Connect() {
  if (!TestAttached()) return err_code_;
  return QO_DB_OpenConnection(conn_hnd_) != kOk ? -1 : 0;
}

int QoDbConnection::Disconnect() {
  if (!TestAttached()) return err_code_;
  (void)QO_DB_CloseConnection(conn_hnd_);
  return 0;
}

// The name may be set before the attach, but it is reported only while there is a handle.
std::string QoDbConnection::DatastoreName() const { return conn_hnd_ == kNoHandle ? std::string() : datastore_; }

std::string QoDbConnection::read_text(TextGetter g) {
  if (!TestAttached()) return {};
  std::string buf;
  // A success leaves err_code_ alone, so an earlier error stays visible until the next InitDbConn.
  if (g(datastore_, buf, 100) != kOk) err_code_ = 3;
  return buf;
}

void QoDbConnection::write_text(TextSetter s, std::string_view v) {
  if (!TestAttached()) return;
  (void)s(datastore_, v);  // the setter's status is not looked at
}

std::string QoDbConnection::OdbcDatasourceName() { return read_text(&QO_DB_ConnGetDSName); }
void QoDbConnection::OdbcDatasourceName(std::string_view v) { write_text(&QO_DB_ConnSetDSName, v); }
std::string QoDbConnection::OdbcFileDatasourceName() { return read_text(&QO_DB_ConnGetFileDSName); }
void QoDbConnection::OdbcFileDatasourceName(std::string_view v) { write_text(&QO_DB_ConnSetFileDSName, v); }
std::string QoDbConnection::OdbcDriverName() { return read_text(&QO_DB_ConnGetDriverName); }
void QoDbConnection::OdbcDriverName(std::string_view v) { write_text(&QO_DB_ConnSetDriverName, v); }
std::string QoDbConnection::UserName() { return read_text(&QO_DB_ConnGetUserId); }
void QoDbConnection::UserName(std::string_view v) { write_text(&QO_DB_ConnSetUserId, v); }
std::string QoDbConnection::UserPassword() { return read_text(&QO_DB_ConnGetPassword); }
void QoDbConnection::UserPassword(std::string_view v) { write_text(&QO_DB_ConnSetPassword, v); }
std::string QoDbConnection::ConnectionData() { return read_text(&QO_DB_ConnGetConnData); }
void QoDbConnection::ConnectionData(std::string_view v) { write_text(&QO_DB_ConnSetConnData, v); }

double QoDbConnection::ShowPrompt() {
  // An unattached object also gives 0; only err_code_ tells that from a stored 0.
  if (!TestAttached()) return 0;
  double v = 0;
  if (QO_DB_ConnGetPrompt(datastore_, v) != kOk) err_code_ = 3;
  return v;
}

void QoDbConnection::ShowPrompt(double v) {
  if (!TestAttached()) return;
  (void)QO_DB_ConnSetPrompt(datastore_, v);
}

std::string QoDbConnection::ErrDescription() const {
  switch (err_code_) {
    case -1: return "Error connecting to DB";
    case 0: return "No Error";
    case 2: return "No Qorvane datastore atteched";
    case 3: return "Internal error: Function call failed";
    case 4: return "Bad Datastore name";
    default: return "Unknown error";
  }
}

// Returns an object even when the attach fails, so the caller has to check its error state rather
// than test for null.
std::shared_ptr<QoDbConnection> GetDataStore(std::string_view name) {
  auto c = std::make_shared<QoDbConnection>();
  const std::string n = alltrim(name);
  c->DatastoreName(n);  // the library calls of the attach name the store
  c->InitDbConn(n);
  c->DatastoreName(n);
  return c;
}

// The two vectors keep equal length, and the last slot is an empty spare.
ArrayCollection::ArrayCollection() : ids_{""}, values_{0} {}

bool ArrayCollection::Set(std::string_view id, double value) {
  const bool exact = rt().set.exact;
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (rt_text_equal(ids_[i], id, exact)) {
      values_[i] = value;
      return true;
    }
  }
  // A new id fills the spare slot and a fresh one is added: after Set("A", 5) on a new collection,
  // the ids are "A" and "" and the values 5 and 0.
  ids_.back() = std::string(id);
  values_.back() = value;
  ids_.emplace_back();
  values_.push_back(0);
  return true;
}

// Ids are compared under the run time's current exact setting, as in Set. An unknown id gives -1,
// which a stored -1 cannot be told from.
double ArrayCollection::Get(std::string_view id) const {
  const bool exact = rt().set.exact;
  for (std::size_t i = 0; i < ids_.size(); ++i)
    if (rt_text_equal(ids_[i], id, exact)) return values_[i];
  return -1;
}

}  // namespace vt
