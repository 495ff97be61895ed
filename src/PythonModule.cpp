// SPDX-License-Identifier: MIT
// varnel._varnel: the Python extension module over the library (python/varnel/ re-exports
// it and adds evaluate). Function, Calculator, names_in and diagnose; the pure-Python part
// documents them for users.
//
// Every call that compiles or evaluates runs under the object's mutex (one library object
// is used by one thread at a time), with the object's Cancellation in its limits, and
// releases the GIL, but for a call that cannot run long (a loop-free text on few points),
// which runs with the GIL held. A SIGINT while a call with the GIL released runs on the
// main thread cancels it, so that it ends within the library's checks, and reaches
// Python's own handler too, which raises KeyboardInterrupt as the call returns. The mutex
// is waited for only with the GIL released (reading or setting a variable and a short call
// try it with the GIL held), so that a call waiting for it never blocks a running call
// whose user function needs the GIL.
#include <varnel/Calculator.h>
#include <varnel/Expression.h>
#include <varnel/Function.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <pythread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
namespace vm = Varnel::Math;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// Ctrl-C
//
// SIGINT is taken by OnInterrupt, which cancels the call the main thread runs and then calls
// the handler it replaced (Python's), so that Python sees every SIGINT as before: between
// calls nothing changes, and after a cancelled call Python's handler runs as the call
// returns. The handler is put in place the first time a call runs on the main thread, and
// again where the program has set another since (signal.signal does); it is not where
// SIGINT is ignored or left to the default action. Checking costs one sigaction query a
// call that releases the GIL (a short call, see Quick, needs no hook); putting a handler in
// place and back each call would cost two changes. No cheaper check is sound: a program
// that sets the same Python handler again (signal.signal(SIGINT, signal.getsignal(SIGINT)))
// puts Python's C handler back in place of ours, and only the query shows it.

// The Cancellation of the call that the main thread runs, null when it runs none.
std::atomic<vm::Cancellation*> interruptTarget{nullptr};
static_assert(std::atomic<vm::Cancellation*>::is_always_lock_free,
              "the SIGINT handler reads the pointer");
unsigned long mainThread = 0;

// The handler OnInterrupt passes SIGINT on to, in two slots: a new one is written to the
// slot not in use, then chosen, so that a handler running on another thread meanwhile
// reads a whole one.
struct sigaction chainedSlots[2];
std::atomic<int> chainedSlot{0};

extern "C" void OnInterrupt(int number, siginfo_t* info, void* context) {
    if (vm::Cancellation* target = interruptTarget.load())
        target->Cancel();
    const struct sigaction& chained = chainedSlots[chainedSlot.load()];
    if (chained.sa_flags & SA_SIGINFO) {
        if (chained.sa_sigaction)
            chained.sa_sigaction(number, info, context);
    } else if (chained.sa_handler != SIG_DFL && chained.sa_handler != SIG_IGN) {
        chained.sa_handler(number);
    }
}

// Whether OnInterrupt takes SIGINT (main thread only), putting it in place where needed.
bool InterruptHandlerInPlace() {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0)
        return false;
    if (current.sa_flags & SA_SIGINFO) {
        if (current.sa_sigaction == OnInterrupt)
            return true;
    } else if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
        return false;
    }
    const int slot = 1 - chainedSlot.load();
    chainedSlots[slot] = current;
    chainedSlot.store(slot);
    struct sigaction ours {};
    ours.sa_sigaction = OnInterrupt;
    ours.sa_flags = SA_SIGINFO | (current.sa_flags & SA_ONSTACK);
    ours.sa_mask = current.sa_mask;
    return sigaction(SIGINT, &ours, nullptr) == 0;
}

// Makes the guard's Cancellation the target of SIGINT for the life of the object, where it
// is made on the main thread. Nested calls (a user function that calls another Function)
// stack.
class InterruptHook {
public:
    explicit InterruptHook(vm::Cancellation& cancellation) {
        if (PyThread_get_thread_ident() != mainThread || !InterruptHandlerInPlace())
            return;
        previousTarget_ = interruptTarget.exchange(&cancellation);
        set_ = true;
    }
    ~InterruptHook() {
        if (set_)
            interruptTarget.store(previousTarget_);
    }
    InterruptHook(const InterruptHook&) = delete;
    InterruptHook& operator=(const InterruptHook&) = delete;

private:
    bool set_ = false;
    vm::Cancellation* previousTarget_ = nullptr;
};

// What one library object needs to be called from Python: the mutex that keeps it to one
// thread, the thread that holds it (a call from inside the object's own evaluation, through
// a user function, would wait for itself), the flag its limits watch, and whether a user
// function raised KeyboardInterrupt.
struct Guard {
    std::mutex mutex;
    std::atomic<unsigned long> owner{0};
    vm::Cancellation cancellation;
    std::atomic<bool> interruptedInside{false};
};

// After a cancelled call (GIL held): Python's SIGINT handler runs, which raises
// KeyboardInterrupt unless the program set one that does not; a KeyboardInterrupt raised
// in a user function is raised again. Otherwise the call's result is returned as it is.
void RaiseInterrupt(Guard& guard) {
    guard.cancellation.Reset();
    const bool inside = guard.interruptedInside.exchange(false);
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
    if (inside) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
}

// Runs work() with the GIL released, under the guard's mutex and the SIGINT hook. A call
// cancelled by Ctrl-C or by a KeyboardInterrupt in a user function raises KeyboardInterrupt,
// whatever work() returned or threw.
template <class Work> auto Guarded(Guard& guard, Work&& work) -> decltype(work()) {
    const unsigned long self = PyThread_get_thread_ident();
    if (guard.owner.load() == self)
        throw std::runtime_error("a Function or Calculator was called from inside its own "
                                 "evaluation");
    std::optional<decltype(work())> result;
    std::exception_ptr failure;
    {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(guard.mutex);
        guard.owner.store(self);
        {
            InterruptHook hook(guard.cancellation);
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        guard.owner.store(0);
    }
    if (guard.cancellation.Cancelled())
        RaiseInterrupt(guard);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

// Runs work() with the GIL held where the mutex is free, as Guarded otherwise: for work that
// evaluates nothing (reading or setting a variable) and for evaluations that cannot run
// long (see PyFunction::Short), which need neither the GIL released nor the SIGINT hook.
// A Ctrl-C meanwhile reaches Python's handler alone, which raises KeyboardInterrupt as the
// call returns.
template <class Work> auto Quick(Guard& guard, Work&& work) -> decltype(work()) {
    if (!guard.cancellation.Cancelled() && guard.owner.load() != PyThread_get_thread_ident() &&
        guard.mutex.try_lock()) {
        std::lock_guard<std::mutex> lock(guard.mutex, std::adopt_lock);
        return work();
    }
    return Guarded(guard, work);
}

// ---------------------------------------------------------------------------------------
// Errors

py::handle compileErrorType;
py::handle estimateType;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The position that a reason in Diagnose's wording names ("... (at position 5)"), or 0.
std::size_t PositionIn(const std::string& reason) {
    const std::string mark = "(at position ";
    const std::size_t at = reason.rfind(mark);
    if (at == std::string::npos)
        return 0;
    return static_cast<std::size_t>(std::strtoull(reason.c_str() + at + mark.size(), nullptr, 10));
}

// Sets the Python error for a failure the library gives as a reason: TimeoutError for the
// time limit, CompileError for the rest of a compile's failures, ValueError for a failure
// while evaluating.
void SetReason(const std::string& reason, std::size_t position, bool compiling) {
    if (StartsWith(reason, "time limit of")) {
        PyErr_SetString(PyExc_TimeoutError, reason.c_str());
        return;
    }
    if (!compiling) {
        PyErr_SetString(PyExc_ValueError, reason.c_str());
        return;
    }
    py::object error = py::reinterpret_borrow<py::object>(compileErrorType)(reason);
    error.attr("position") = position;
    error.attr("reason") = reason;
    PyErr_SetObject(compileErrorType.ptr(), error.ptr());
}

// Whether a reason carries one of the engine's codes (ERR and three digits), as every
// compile failure's does.
bool HasEngineCode(const std::string& reason) {
    for (std::size_t at = reason.find("ERR"); at != std::string::npos;
         at = reason.find("ERR", at + 1))
        if (at + 6 <= reason.size() && std::isdigit(static_cast<unsigned char>(reason[at + 3])) &&
            std::isdigit(static_cast<unsigned char>(reason[at + 4])) &&
            std::isdigit(static_cast<unsigned char>(reason[at + 5])))
            return true;
    return false;
}

[[noreturn]] void ThrowReason(const std::string& reason) {
    SetReason(reason, PositionIn(reason), HasEngineCode(reason));
    throw py::error_already_set();
}

// TimeoutError with the library's reason, or one that names the limit.
[[noreturn]] void ThrowTimeout(const std::string& reason, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "time limit of %g s exceeded", seconds);
    PyErr_SetString(PyExc_TimeoutError, reason.empty() ? text : reason.c_str());
    throw py::error_already_set();
}

// ---------------------------------------------------------------------------------------
// Arguments

std::size_t Size(py::handle value, const char* what) {
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be an int");
    const long long size = value.cast<long long>();
    if (size < 0)
        throw py::value_error(std::string(what) + " must not be negative");
    return static_cast<std::size_t>(size);
}

// The threads argument as Function::Evaluate takes it: None is 0 (the library's choice),
// an int at least 1 is itself.
std::size_t ThreadsOf(PyObject* threads) {
    if (threads == Py_None)
        return 0;
    if (PyBool_Check(threads) || !PyLong_Check(threads))
        throw py::type_error("threads must be None or an int");
    const long long count = PyLong_AsLongLong(threads);
    if (count == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (count < 1)
        throw py::value_error("threads must be at least 1");
    return static_cast<std::size_t>(count);
}

// A Python float or int (bool included) as a double; false for anything else.
bool ScalarOf(PyObject* object, double* value) {
    if (PyFloat_Check(object)) {
        *value = PyFloat_AS_DOUBLE(object);
        return true;
    }
    if (PyLong_Check(object)) {
        *value = PyLong_AsDouble(object);
        if (*value == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        return true;
    }
    return false;
}

// numpy, imported once and kept to the end of the process (a static py::object would be
// released after the interpreter has finalized).
py::module_ NumPy() {
    static py::handle numpy = py::module_::import("numpy").release();
    return py::reinterpret_borrow<py::module_>(numpy);
}

// Any array-like as an array of float64; TypeError for complex, object, string and other
// values that are not real numbers.
py::array AsFloatArray(py::handle value) {
    if (py::array_t<double>::check_(value))
        return py::reinterpret_borrow<py::array>(value);
    py::array array = NumPy().attr("asarray")(value);
    const char kind = array.dtype().kind();
    if (kind == 'c')
        throw py::type_error("complex values are not supported");
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')
        throw py::type_error("arguments must be real numbers or arrays of them, not " +
                             py::str(array.dtype()).cast<std::string>());
    return array.attr("astype")("float64", py::arg("copy") = false);
}

// ---------------------------------------------------------------------------------------
// User functions

// A Python object that may be released on a thread without the GIL.
std::shared_ptr<py::object> Hold(py::handle object) {
    return std::shared_ptr<py::object>(new py::object(py::reinterpret_borrow<py::object>(object)),
                                       [](py::object* held) {
                                           py::gil_scoped_acquire acquired;
                                           delete held;
                                       });
}

// Calls the callable with the GIL held. An exception inside makes this evaluation NaN,
// MemoryError reaches the caller as std::bad_alloc, and KeyboardInterrupt cancels the call.
template <class... Values>
double CallUser(const std::shared_ptr<py::object>& callable, Guard* guard, Values... values) {
    py::gil_scoped_acquire acquired;
    try {
        return (*callable)(values...).template cast<double>();
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_MemoryError))
            throw std::bad_alloc();
        if (error.matches(PyExc_KeyboardInterrupt)) {
            guard->interruptedInside.store(true);
            guard->cancellation.Cancel();
        }
        return kNaN;
    } catch (const py::cast_error&) {
        return kNaN;
    }
}

// The number of positional parameters a callable takes, from inspect.signature.
int ArityOf(py::handle callable, const std::string& name) {
    // NumPy's ufuncs have no signature but say how many inputs they take.
    if (py::hasattr(callable, "nin") && PyLong_Check(callable.attr("nin").ptr()))
        return callable.attr("nin").cast<int>();
    py::object inspect = py::module_::import("inspect");
    py::object signature;
    try {
        signature = inspect.attr("signature")(callable);
    } catch (py::error_already_set&) {
        throw py::type_error("functions['" + name + "'] must be a callable of 1 to 4 floats");
    }
    py::object parameter = inspect.attr("Parameter");
    int count = 0;
    for (py::handle p : signature.attr("parameters").attr("values")()) {
        py::object kind = p.attr("kind");
        if (kind.equal(parameter.attr("VAR_POSITIONAL")))
            return -1;
        if (kind.equal(parameter.attr("POSITIONAL_ONLY")) ||
            kind.equal(parameter.attr("POSITIONAL_OR_KEYWORD"))) {
            if (!p.attr("default").is(parameter.attr("empty")))
                break;
            ++count;
        }
    }
    return count;
}

vm::UserFunctions MakeUserFunctions(py::handle functions, Guard* guard) {
    vm::UserFunctions made;
    if (functions.is_none())
        return made;
    if (!py::isinstance<py::dict>(functions))
        throw py::type_error("functions must be a dict of names to callables");
    for (auto item : py::reinterpret_borrow<py::dict>(functions)) {
        if (!py::isinstance<py::str>(item.first))
            throw py::type_error("the names of functions must be str");
        const std::string name = item.first.cast<std::string>();
        if (!PyCallable_Check(item.second.ptr()))
            throw py::type_error("functions['" + name + "'] is not callable");
        auto held = Hold(item.second);
        switch (ArityOf(item.second, name)) {
        case 1:
            made.Add(name, [held, guard](double a) { return CallUser(held, guard, a); });
            break;
        case 2:
            made.Add(name,
                     [held, guard](double a, double b) { return CallUser(held, guard, a, b); });
            break;
        case 3:
            made.Add(name, [held, guard](double a, double b, double c) {
                return CallUser(held, guard, a, b, c);
            });
            break;
        case 4:
            made.Add(name, [held, guard](double a, double b, double c, double d) {
                return CallUser(held, guard, a, b, c, d);
            });
            break;
        default:
            throw py::type_error("functions['" + name + "'] must take 1 to 4 positional arguments");
        }
    }
    return made;
}

// ---------------------------------------------------------------------------------------
// Function

// An array's shape, and the shape NumPy broadcasts several to (ValueError where they do
// not broadcast).
using Shape = std::vector<py::ssize_t>;

Shape ShapeOf(const py::array& array) {
    return Shape(array.shape(), array.shape() + array.ndim());
}

bool HasShape(const py::array& array, const Shape& shape) {
    return static_cast<std::size_t>(array.ndim()) == shape.size() &&
           std::equal(shape.begin(), shape.end(), array.shape());
}

// Whether the array's doubles may be read through a double*: NumPy makes arrays whose data
// is not aligned to 8 bytes (from a buffer at an odd offset, as unpickled ones can be).
bool Aligned(const py::array& array) {
    return reinterpret_cast<std::uintptr_t>(array.data()) % alignof(double) == 0;
}

Shape Broadcast(const std::vector<Shape>& shapes) {
    std::size_t dims = 0;
    for (const Shape& s : shapes)
        dims = std::max(dims, s.size());
    Shape result(dims, 1);
    for (const Shape& s : shapes) {
        for (std::size_t d = 0; d < s.size(); ++d) {
            py::ssize_t& into = result[dims - s.size() + d];
            if (s[d] == into || s[d] == 1)
                continue;
            if (into != 1)
                throw py::value_error("the arguments' shapes cannot be broadcast together");
            into = s[d];
        }
    }
    return result;
}

struct LimitsArgs {
    double seconds = 0;
    std::size_t maxTextLength = 0, maxVectorSize = 0, maxStringLength = 0;
};

class PyFunction {
public:
    PyFunction(const std::string& text, const std::vector<std::string>& names,
               const std::map<std::string, double>& constants, py::object functions,
               const LimitsArgs& limits)
        : functions_(std::move(functions)), guard_(std::make_unique<Guard>()) {
        vm::Limits given;
        given.seconds = limits.seconds;
        given.maxTextLength = limits.maxTextLength;
        given.maxVectorSize = limits.maxVectorSize;
        given.maxStringLength = limits.maxStringLength;
        given.cancellation = &guard_->cancellation;
        const vm::UserFunctions user = MakeUserFunctions(functions_, guard_.get());
        function_ = Guarded(*guard_, [&] {
            return std::make_unique<vm::Function>(text, names, constants, user, given);
        });
        fastPath_ = function_->FastPath();
    }

    // What the Function was built with, as the library keeps it.
    const std::string& Text() const { return function_->Text(); }
    py::tuple Names() const { return py::cast(NameList()); }
    py::dict Constants() const { return py::cast(function_->Constants()); }
    py::object Functions() const {
        if (functions_.is_none())
            return py::none();
        return py::dict(functions_);
    }
    bool FastPath() const { return fastPath_; }
    const vm::Limits& LimitsGiven() const { return function_->CallLimits(); }

    // f(*values, out=None, threads=None), from the type's call slot (CallSlot) or from
    // __call__: args is a tuple, kwargs a dict or null.
    py::object Call(PyObject* args, PyObject* kwargs) {
        PyObject* out = Py_None;
        std::size_t threads = 0;
        if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
            Py_ssize_t at = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(kwargs, &at, &key, &value)) {
                if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "out") == 0)
                    out = value;
                else if (PyUnicode_Check(key) &&
                         PyUnicode_CompareWithASCIIString(key, "threads") == 0)
                    threads = ThreadsOf(value);
                else
                    throw py::type_error("unexpected keyword argument '" +
                                         py::str(key).cast<std::string>() + "'");
            }
        }
        const std::size_t count = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
        if (count > NameList().size())
            throw py::type_error("the function takes at most " + std::to_string(NameList().size()) +
                                 " arguments (" + std::to_string(count) + " given)");
        if (out == Py_None && count <= 4) {
            double values[4];
            bool scalars = true;
            for (std::size_t i = 0; scalars && i < count; ++i)
                scalars = ScalarOf(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i)), &values[i]);
            if (scalars) {
                PyObject* result = PyFloat_FromDouble(CallScalars(values, count));
                if (!result)
                    throw py::error_already_set();
                return py::reinterpret_steal<py::object>(result);
            }
        }
        return CallArrays(py::reinterpret_borrow<py::tuple>(args),
                          py::reinterpret_borrow<py::object>(out), threads);
    }

    void Set(const std::string& name, double value) {
        if (!Quick(*guard_, [&] { return function_->Set(name, value); }))
            throw py::key_error("no variable named '" + name + "'");
    }

    double Get(const std::string& name) {
        if (!Known(name))
            throw py::key_error("no variable named '" + name + "'");
        return Quick(*guard_, [&] { return function_->Get(name); });
    }

    // The variables' current values, in names' order.
    std::vector<double> Values() {
        return Quick(*guard_, [&] {
            std::vector<double> values;
            for (const std::string& name : NameList())
                values.push_back(function_->Get(name));
            return values;
        });
    }

    void SetValues(const std::vector<double>& values) {
        const std::vector<std::string>& names = NameList();
        if (values.size() != names.size())
            throw py::value_error("one value per variable is needed");
        Quick(*guard_, [&] {
            for (std::size_t i = 0; i < names.size(); ++i)
                function_->Set(names[i], values[i]);
            return 0;
        });
    }

    // Runs an evaluating operation under the guard, with the GIL held where it is short
    // (see Short): TimeoutError where the library says the time limit ended it (read under
    // the mutex, as the call ends), KeyboardInterrupt where Ctrl-C did (Guarded).
    template <class Operation>
    auto Run(Operation&& operation, bool isShort = false) -> decltype(operation()) {
        bool timedOut = false;
        std::string reason;
        auto work = [&] {
            auto value = operation();
            if (function_->LastFailure() == vm::Function::Failure::TimeLimit) {
                timedOut = true;
                reason = function_->LastFailureReason();
            }
            return value;
        };
        auto value = isShort ? Quick(*guard_, work) : Guarded(*guard_, work);
        if (timedOut)
            ThrowTimeout(reason, function_->CallLimits().seconds);
        return value;
    }

    template <class Operation> py::object Adaptive(Operation&& operation) {
        const vm::Estimate estimate = Run(operation);
        return py::reinterpret_borrow<py::object>(estimateType)(
            estimate.value, estimate.error, estimate.evaluations, estimate.converged);
    }

    vm::Function& Library() { return *function_; }

    py::tuple Gradient(py::handle point) {
        const std::size_t n = NameList().size();
        py::array at = NumPy().attr("require")(AsFloatArray(point), "float64", "CA");
        if (at.ndim() != 1 || static_cast<std::size_t>(at.size()) != n)
            throw py::value_error("the point needs one value per variable (" + std::to_string(n) +
                                  ")");
        py::array_t<double> gradient(static_cast<py::ssize_t>(n));
        double* g = gradient.mutable_data();
        for (std::size_t i = 0; i < n; ++i)
            g[i] = kNaN;
        const double* p = static_cast<const double*>(at.data());
        const double value = Run([&] { return function_->Gradient(p, g); });
        return py::make_tuple(value, gradient);
    }

private:
    const std::vector<std::string>& NameList() const { return function_->VariableNames(); }

    // Whether an evaluation at this many points cannot run long: the text takes the fast
    // path (no loop, no user function, no string or vector work: its time is bounded by its
    // size) and its size times the points is small (some tens of microseconds at most).
    // Such calls run with the GIL held (Quick), without the SIGINT hook.
    bool Short(std::size_t points) const {
        constexpr std::size_t kShortWork = std::size_t(1) << 15;
        return fastPath_ && points <= kShortWork && Text().size() * points <= kShortWork;
    }

    bool Known(const std::string& name) const {
        auto lower = [](std::string s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            return s;
        };
        for (const std::string& n : NameList())
            if (lower(n) == lower(name))
                return true;
        return false;
    }

    double CallScalars(const double* values, std::size_t count) {
        return Run(
            [&] {
                vm::Function& f = *function_;
                switch (count) {
                case 0:
                    return f();
                case 1:
                    return f(values[0]);
                case 2:
                    return f(values[0], values[1]);
                case 3:
                    return f(values[0], values[1], values[2]);
                default:
                    return f(std::vector<double>(values, values + count));
                }
            },
            Short(1));
    }

    py::object CallArrays(const py::tuple& args, const py::object& out, std::size_t threads) {
        const std::size_t count = args.size();
        std::vector<py::array> arrays;
        std::vector<Shape> shapes;
        arrays.reserve(count);
        shapes.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) {
            arrays.push_back(AsFloatArray(args[i]));
            shapes.push_back(ShapeOf(arrays.back()));
        }
        py::array outArray;
        if (!out.is_none()) {
            if (!py::isinstance<py::array>(out))
                throw py::type_error("out must be a numpy.ndarray");
            outArray = py::reinterpret_borrow<py::array>(out);
            if (!outArray.dtype().equal(py::dtype::of<double>()))
                throw py::type_error("out must be an array of float64");
            if (!outArray.writeable())
                throw py::value_error("out is read-only");
            shapes.push_back(ShapeOf(outArray));
        }
        const Shape shape = Broadcast(shapes);
        if (!out.is_none() && shape != shapes.back())
            throw py::value_error("out has shape " +
                                  py::str(out.attr("shape")).cast<std::string>() +
                                  ", the arguments broadcast to a larger one");

        // Written in place where out is C-contiguous and shares no memory with an argument.
        py::array result;
        bool direct = false;
        if (!out.is_none()) {
            direct = (outArray.flags() & py::array::c_style) != 0 && Aligned(outArray);
            for (std::size_t i = 0; direct && i < count; ++i)
                direct = !NumPy().attr("may_share_memory")(outArray, arrays[i]).cast<bool>();
            if (direct)
                result = outArray;
        }
        if (!direct)
            result = py::array_t<double>(shape);
        double* results = static_cast<double*>(result.mutable_data());
        const std::size_t points = static_cast<std::size_t>(result.size());
        if (points > 0)
            EvaluateColumns(arrays, shape, results, points, threads);

        if (!out.is_none()) {
            if (!direct)
                NumPy().attr("copyto")(out, result);
            return out;
        }
        if (result.ndim() == 0)
            return py::float_(results[0]);
        return std::move(result);
    }

    // The arguments over the broadcast shape, in one call of Function::Evaluate over
    // columns: one column per argument, each the argument itself where it has the whole
    // shape, is C-contiguous and aligned, else a contiguous copy of it broadcast to the
    // shape. On the fast path (where the text assigns no variable) the scalars after the
    // last array are set as variables instead of given as columns.
    void EvaluateColumns(const std::vector<py::array>& arrays, const Shape& shape, double* results,
                         std::size_t points, std::size_t threads) {
        const std::size_t count = arrays.size();
        std::size_t columnCount = fastPath_ ? 0 : count;
        for (std::size_t i = 0; i < count; ++i)
            if (arrays[i].ndim() > 0)
                columnCount = std::max(columnCount, i + 1);
        std::vector<py::array> kept(columnCount);
        std::vector<const double*> columns(columnCount);
        for (std::size_t i = 0; i < columnCount; ++i) {
            kept[i] = arrays[i];
            if (!HasShape(kept[i], shape) || !(kept[i].flags() & py::array::c_style) ||
                !Aligned(kept[i]))
                kept[i] = NumPy().attr("require")(
                    NumPy().attr("broadcast_to")(kept[i], py::cast(shape)), "float64", "CA");
            columns[i] = static_cast<const double*>(kept[i].data());
        }
        std::vector<double> scalars(count - columnCount);
        for (std::size_t i = columnCount; i < count; ++i)
            std::memcpy(&scalars[i - columnCount], arrays[i].data(), sizeof(double));

        const std::vector<std::string>& names = NameList();
        Run(
            [&]() -> std::size_t {
                for (std::size_t i = columnCount; i < count; ++i)
                    function_->Set(names[i], scalars[i - columnCount]);
                // No column (f(out=out)): every point at the variables' values.
                if (!names.empty())
                    return function_->Evaluate(columns.empty() ? nullptr : columns.data(),
                                               columnCount, results, points, threads);
                // A text of no variables (evaluate of "1 / 4" into out), point by point.
                std::size_t i = 0;
                for (; i < points; ++i) {
                    results[i] = (*function_)();
                    const vm::Function::Failure failure = function_->LastFailure();
                    if (failure == vm::Function::Failure::TimeLimit ||
                        failure == vm::Function::Failure::Cancelled)
                        break;
                }
                for (std::size_t j = i + 1; j < points; ++j)
                    results[j] = kNaN;
                return i;
            },
            Short(points));
    }

    py::object functions_;
    std::unique_ptr<Guard> guard_;
    std::unique_ptr<vm::Function> function_;
    bool fastPath_ = false;
};

// The Function type's call slot: f(...) without pybind11's dispatch of __call__ (which
// stays, for f.__call__), at a fraction of its cost. C++ exceptions become Python's as
// pybind11 translates them.
PyObject* CallSlot(PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        // The instance's object by the type's record, found once (py::cast finds it by a
        // lookup of the C++ type each time); py::cast says why where there is none. An
        // instance made by Function.__new__ alone holds no object yet.
        static const py::detail::type_info* const record =
            py::detail::get_type_info(typeid(PyFunction));
        const py::detail::value_and_holder held =
            reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder(record, false);
        if (held.inst && !held.holder_constructed())
            throw py::type_error("this Function was not initialised: make it with Function(text)");
        PyFunction& f = held.inst && held.value_ptr() ? *static_cast<PyFunction*>(held.value_ptr())
                                                      : py::cast<PyFunction&>(py::handle(self));
        return f.Call(args, kwargs).release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const py::builtin_exception& error) {
        error.set_error();
    } catch (const vm::CompileError& error) {
        SetReason(error.what(), error.Position(), true);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown failure");
    }
    return nullptr;
}

std::vector<std::string> NamesOf(py::handle names) {
    if (py::isinstance<py::str>(names))
        return {names.cast<std::string>()};
    std::vector<std::string> list;
    for (py::handle name : py::iter(names)) {
        if (!py::isinstance<py::str>(name))
            throw py::type_error("names must be str");
        list.push_back(name.cast<std::string>());
    }
    return list;
}

std::map<std::string, double> ConstantsOf(py::handle constants) {
    std::map<std::string, double> map;
    if (constants.is_none())
        return map;
    if (!py::isinstance<py::dict>(constants))
        throw py::type_error("constants must be a dict of names to numbers");
    for (auto item : py::reinterpret_borrow<py::dict>(constants)) {
        if (!py::isinstance<py::str>(item.first))
            throw py::type_error("the names of constants must be str");
        double value = 0;
        if (!ScalarOf(item.second.ptr(), &value)) {
            if (PyComplex_Check(item.second.ptr()))
                throw py::type_error("complex values are not supported");
            value = py::float_(py::reinterpret_borrow<py::object>(item.second));
        }
        map[item.first.cast<std::string>()] = value;
    }
    return map;
}

LimitsArgs LimitsOf(double seconds, py::handle maxTextLength, py::handle maxVectorSize,
                    py::handle maxStringLength) {
    if (std::isnan(seconds))
        throw py::value_error("seconds must be a number");
    LimitsArgs limits;
    limits.seconds = seconds;
    limits.maxTextLength = Size(maxTextLength, "max_text_length");
    limits.maxVectorSize = Size(maxVectorSize, "max_vector_size");
    limits.maxStringLength = Size(maxStringLength, "max_string_length");
    return limits;
}

std::unique_ptr<PyFunction> MakeFunction(const std::string& text, py::handle names,
                                         py::handle constants, py::handle functions, double seconds,
                                         py::handle maxTextLength, py::handle maxVectorSize,
                                         py::handle maxStringLength) {
    return std::make_unique<PyFunction>(
        text, NamesOf(names), ConstantsOf(constants), py::reinterpret_borrow<py::object>(functions),
        LimitsOf(seconds, maxTextLength, maxVectorSize, maxStringLength));
}

// What rebuilds a Function: text, names, constants, functions, limits and the variables'
// values.
py::tuple StateOf(PyFunction& f) {
    const vm::Limits& l = f.LimitsGiven();
    return py::make_tuple(
        f.Text(), f.Names(), f.Constants(), f.Functions(),
        py::make_tuple(l.seconds, l.maxTextLength, l.maxVectorSize, l.maxStringLength),
        py::cast(f.Values()));
}

std::unique_ptr<PyFunction> FromState(const py::tuple& state) {
    if (state.size() != 6)
        throw py::value_error("not the state of a varnel.Function");
    py::tuple limits = state[4];
    auto f = MakeFunction(state[0].cast<std::string>(), state[1], state[2], state[3],
                          limits[0].cast<double>(), limits[1], limits[2], limits[3]);
    f->SetValues(state[5].cast<std::vector<double>>());
    return f;
}

// ---------------------------------------------------------------------------------------
// Calculator

class PyCalculator {
public:
    explicit PyCalculator(const LimitsArgs& limits) : guard_(std::make_unique<Guard>()) {
        limits_.seconds = limits.seconds;
        limits_.maxTextLength = limits.maxTextLength;
        limits_.maxVectorSize = limits.maxVectorSize;
        limits_.maxStringLength = limits.maxStringLength;
        limits_.cancellation = &guard_->cancellation;
        calculator_ = std::make_unique<vm::Calculator>(limits_);
    }

    py::object Run(const std::string& line) {
        double value = 0;
        std::string reason;
        const vm::Calculator::Outcome outcome =
            Guarded(*guard_, [&] { return calculator_->Run(line, &value, &reason); });
        switch (outcome) {
        case vm::Calculator::Outcome::Value:
            return py::float_(value);
        case vm::Calculator::Outcome::Failed:
            ThrowReason(reason);
        default:
            return py::none();
        }
    }

    double Compute(const std::string& text) {
        double value = 0;
        std::string reason;
        if (!Guarded(*guard_, [&] { return calculator_->Compute(text, &value, &reason); }))
            ThrowReason(reason);
        return value;
    }

    double Answer() {
        return Quick(*guard_, [&] { return calculator_->Answer(); });
    }

private:
    std::unique_ptr<Guard> guard_;
    vm::Limits limits_;
    std::unique_ptr<vm::Calculator> calculator_;
};

void CheckOrder(int order) {
    if (order < 1 || order > 3)
        throw py::value_error("order must be 1, 2 or 3");
}

} // namespace

PYBIND11_MODULE(_varnel, m) {
    m.doc() = "The compiled part of the varnel package; import varnel instead.";
    mainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

    py::object collections = py::module_::import("collections");
    py::object estimate = collections.attr("namedtuple")(
        "Estimate", py::make_tuple("value", "error", "evaluations", "converged"),
        py::arg("module") = "varnel");
    estimate.attr("__doc__") =
        "The result of an adaptive operation: value, error (estimated absolute error), "
        "evaluations (of the text) and converged (whether the accuracy asked for was "
        "reached). value is NaN and error infinity when the operation failed.";
    m.attr("Estimate") = estimate;
    estimateType = estimate.release();

    PyObject* compileError = PyErr_NewExceptionWithDoc(
        "varnel.CompileError",
        "A text that does not compile, is refused, or a refused name. str() is one line in "
        "the wording of diagnose(); position is the place in the text (from 1) that it names, "
        "0 where there is none.",
        PyExc_ValueError, nullptr);
    if (!compileError)
        throw py::error_already_set();
    compileErrorType = compileError;
    m.attr("CompileError") = py::handle(compileError);

    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const vm::CompileError& error) {
            SetReason(error.what(), error.Position(), true);
        }
    });

    py::class_<PyFunction> functionClass(m, "Function");
    functionClass
        .def(py::init(&MakeFunction), py::arg("text"), py::arg("names") = py::make_tuple("x"),
             py::arg("constants") = py::none(), py::kw_only(), py::arg("functions") = py::none(),
             py::arg("seconds") = 0.0, py::arg("max_text_length") = 0,
             py::arg("max_vector_size") = 0, py::arg("max_string_length") = 0)
        .def("__call__", [](PyFunction& f, py::args args,
                            py::kwargs kwargs) { return f.Call(args.ptr(), kwargs.ptr()); })
        .def_property_readonly("text", &PyFunction::Text)
        .def_property_readonly("names", &PyFunction::Names)
        .def_property_readonly("constants", &PyFunction::Constants)
        .def_property_readonly("functions", &PyFunction::Functions)
        .def_property_readonly("fast_path", &PyFunction::FastPath)
        .def_property_readonly("limits",
                               [](PyFunction& f) {
                                   const vm::Limits& l = f.LimitsGiven();
                                   py::dict d;
                                   d["seconds"] = l.seconds;
                                   d["max_text_length"] = l.maxTextLength;
                                   d["max_vector_size"] = l.maxVectorSize;
                                   d["max_string_length"] = l.maxStringLength;
                                   return d;
                               })
        .def("set", &PyFunction::Set, py::arg("name"), py::arg("value"))
        .def("get", &PyFunction::Get, py::arg("name"))
        .def(
            "derivative",
            [](PyFunction& f, double at) {
                return f.Run([&] { return f.Library().Derivative(at); });
            },
            py::arg("at"))
        .def(
            "derivative_second",
            [](PyFunction& f, double at) {
                return f.Run([&] { return f.Library().DerivativeSecond(at); });
            },
            py::arg("at"))
        .def(
            "derivative_third",
            [](PyFunction& f, double at) {
                return f.Run([&] { return f.Library().DerivativeThird(at); });
            },
            py::arg("at"))
        .def(
            "integrate",
            [](PyFunction& f, double a, double b) {
                return f.Run([&] { return f.Library().Integrate(a, b); });
            },
            py::arg("a"), py::arg("b"))
        .def(
            "integrate_adaptive",
            [](PyFunction& f, double a, double b, double rtol) {
                return f.Adaptive([&] { return f.Library().IntegrateAdaptive(a, b, rtol); });
            },
            py::arg("a"), py::arg("b"), py::arg("rtol") = 1e-10)
        .def(
            "derivative_adaptive",
            [](PyFunction& f, double at, int order) {
                CheckOrder(order);
                return f.Adaptive([&] { return f.Library().DerivativeAdaptive(at, order); });
            },
            py::arg("at"), py::arg("order") = 1)
        .def(
            "derivative_exact",
            [](PyFunction& f, double at, int order) {
                CheckOrder(order);
                return f.Adaptive([&] { return f.Library().DerivativeExact(at, order); });
            },
            py::arg("at"), py::arg("order") = 1)
        .def("gradient", &PyFunction::Gradient, py::arg("point"))
        .def(
            "root",
            [](PyFunction& f, double a, double b, double rtol) {
                return f.Adaptive([&] { return f.Library().Root(a, b, rtol); });
            },
            py::arg("a"), py::arg("b"), py::arg("rtol") = 1e-12)
        .def(
            "minimum",
            [](PyFunction& f, double a, double b, double rtol) {
                return f.Adaptive([&] { return f.Library().Minimum(a, b, rtol); });
            },
            py::arg("a"), py::arg("b"), py::arg("rtol") = 1e-10)
        .def("__copy__", [](PyFunction& f) { return FromState(StateOf(f)); })
        .def(
            "__deepcopy__", [](PyFunction& f, py::handle) { return FromState(StateOf(f)); },
            py::arg("memo"))
        .def(py::pickle([](PyFunction& f) { return StateOf(f); }, &FromState))
        .def("__repr__", [](PyFunction& f) {
            return "varnel.Function(" + py::repr(py::str(f.Text())).cast<std::string>() + ", " +
                   py::repr(f.Names()).cast<std::string>() + ")";
        });

    // Calls go to CallSlot; __call__ above is what Python finds where it looks the method up.
    reinterpret_cast<PyTypeObject*>(functionClass.ptr())->tp_call = CallSlot;
    PyType_Modified(reinterpret_cast<PyTypeObject*>(functionClass.ptr()));

    py::class_<PyCalculator>(m, "Calculator")
        .def(py::init([](double seconds, py::handle maxTextLength, py::handle maxVectorSize,
                         py::handle maxStringLength) {
                 return std::make_unique<PyCalculator>(
                     LimitsOf(seconds, maxTextLength, maxVectorSize, maxStringLength));
             }),
             py::kw_only(), py::arg("seconds") = 0.0, py::arg("max_text_length") = 0,
             py::arg("max_vector_size") = 0, py::arg("max_string_length") = 0)
        .def("run", &PyCalculator::Run, py::arg("line"))
        .def("compute", &PyCalculator::Compute, py::arg("text"))
        .def_property_readonly("answer", &PyCalculator::Answer);

    m.def(
        "names_in",
        [](const std::string& text) {
            Guard guard;
            vm::Limits limits;
            limits.cancellation = &guard.cancellation;
            return Guarded(guard, [&] { return vm::NamesIn(text, limits); });
        },
        py::arg("text"));

    m.def(
        "diagnose",
        [](const std::string& text) {
            Guard guard;
            vm::Limits limits;
            limits.cancellation = &guard.cancellation;
            vm::Expression expression;
            expression.SetLimits(limits);
            return Guarded(guard, [&] { return expression.Diagnose(text); });
        },
        py::arg("text"));
}
