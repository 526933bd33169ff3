// Plots and their settings: plot, bar and pie make charts, the setters change the newest one,
// hold makes the next plot add to the newest plot. They never touch a widget: new charts go to
// graphList and changed ones to updateGraphList, which the window works off after the run.
#include "builtin_table.h"

#include "bar_graph.h"
#include "graph.h"
#include "pie_graph.h"
#include "plot_format.h"
#include "plot_graph.h"

#include "argument_list.h"
#include "call_context.h"
#include "error_messages.h"
#include "machine.h"
#include "run_requests.h"

#include <QMutexLocker>

#include <memory>
#include <new>
#include <vector>

namespace {

// Graph texts come from script strings, which hold the UTF-8 bytes that the window types and
// script files hold; the pages show them as those characters, as the console shows its pages.
QString text_of(const String &string)
{
    return QString::fromUtf8(string.str(), int(string.length()));
}

// Selects the setter, the availability check and the argument type in set_graph_field(); the
// baseline takes a number, the others a string.
enum GraphField { TITLE_FIELD, X_LABEL_FIELD, Y_LABEL_FIELD, BASELINE_FIELD };

// title, xlabel, ylabel, baseline: count, a live graph, the argument's type, availability.
bool set_graph_field(CallContext *context, GraphField field)
{
    ArgumentList arguments(context);
    // Held until the return, so finding the newest graph, changing it and queueing it are one step
    // for any thread that takes the same lock.
    QMutexLocker lock(&graph_lock());
    if (!arguments.checkCount(1))
        return false;
    // The order of the checks decides the error: with no graph, title(1, 2) reports the count, but
    // title(5) reports the missing graph and not the wrong type.
    if (!hasGraphs())
        return arguments.fail(ERR_NO_ACTIVE_GRAPH);
    Graph *graph = lastGraph();
    if (!arguments.checkType(field == BASELINE_FIELD ? DOUBLE_TYPE : STRING_TYPE, 0))
        return false;
    switch (field) {
    case TITLE_FIELD:
        graph->setTitle(text_of(arguments.args[0]->getString()));
        break;
    case X_LABEL_FIELD:
        if (!graph->xLabelAvailable())
            return arguments.fail(ERR_X_LABEL_NOT_AVAILABLE);
        graph->setXLabel(text_of(arguments.args[0]->getString()));
        break;
    case Y_LABEL_FIELD:
        if (!graph->yLabelAvailable())
            return arguments.fail(ERR_Y_LABEL_NOT_AVAILABLE);
        graph->setYLabel(text_of(arguments.args[0]->getString()));
        break;
    case BASELINE_FIELD:
        if (!graph->baselineAvailable())
            return arguments.fail(ERR_BASELINE_NOT_AVAILABLE);
        // The graph itself judges the value. A refusal returns before the append below, so no
        // update is queued for it.
        if (!graph->setBaseline(arguments.doubleAt(0)))
            return arguments.fail(ERR_BAD_BAR_BASELINE);
        break;
    }
    updateGraphList.append(graph);
    arguments.result = Variable();
    return true;
}

bool title_function(CallContext *context) { return set_graph_field(context, TITLE_FIELD); }
bool xlabel_function(CallContext *context) { return set_graph_field(context, X_LABEL_FIELD); }
bool ylabel_function(CallContext *context) { return set_graph_field(context, Y_LABEL_FIELD); }
bool baseline_function(CallContext *context) { return set_graph_field(context, BASELINE_FIELD); }

bool grid_function(CallContext *context)
{
    ArgumentList arguments(context);
    QMutexLocker lock(&graph_lock());
    if (!arguments.checkCount(0, 1))
        return false;
    if (!hasGraphs())
        return arguments.fail(ERR_NO_ACTIVE_GRAPH);
    Graph *graph = lastGraph();
    if (!graph->gridAvailable())
        return arguments.fail(ERR_GRID_NOT_AVAILABLE);
    // A call without an argument turns the grid on; it does not toggle it. Numbers count as truth
    // values, so grid(0) is off and grid(0.5) is on.
    bool on = true;
    if (arguments.count == 1) {
        const Variable &argument = *arguments.args[0];
        switch (argument.type()) {
        case BOOLEAN_TYPE:
            on = argument.getBoolean();
            break;
        case DOUBLE_TYPE:
            on = argument.getDouble() != 0.0;
            break;
        case STRING_TYPE: {
            const String &word = argument.getString();
            if (word == String("on"))
                on = true;
            else if (word == String("off"))
                on = false;
            else
                return arguments.fail(ERR_BAD_GRID_ARG);
            break;
        }
        // The types are sorted out by this switch and not by checkType(), so that a wrong type and
        // a wrong word give the same error.
        default:
            return arguments.fail(ERR_BAD_GRID_ARG);
        }
    }
    graph->setGrid(on);
    updateGraphList.append(graph);
    arguments.result = Variable();
    return true;
}

bool labels_function(CallContext *context)
{
    ArgumentList arguments(context);
    QMutexLocker lock(&graph_lock());
    if (!arguments.checkCount(1))
        return false;
    if (!hasGraphs())
        return arguments.fail(ERR_NO_ACTIVE_GRAPH);
    Graph *graph = lastGraph();
    if (!graph->labelsAvailable())
        return arguments.fail(ERR_LABELS_NOT_AVAILABLE);
    if (!arguments.checkType(VECTOR_TYPE, 0))
        return false;
    const Vector &labels = arguments.args[0]->getVector();
    QStringList list;
    // An untyped vector skips the checks and leaves the list empty, so the graph's labels are
    // replaced by an empty list.
    if (labels.type() != UNDEFINED_TYPE) {
        if (!arguments.checkType(STRING_TYPE, 0, true))
            return false;
        // One label per data item: a chart with 3 items takes exactly 3. Only the count matters
        // here, not whether the labels form a row or a column.
        if (labels.count() != graph->dataCount())
            return arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
        for (unsigned i = 0; i < labels.count(); ++i)
            list.append(text_of(labels.getString(i)));
    }
    graph->setLabels(list);
    updateGraphList.append(graph);
    arguments.result = Variable();
    return true;
}

bool axis_function(CallContext *context)
{
    ArgumentList arguments(context);
    QMutexLocker lock(&graph_lock());
    if (!arguments.checkCount(0, 1))
        return false;
    if (arguments.count == 1 && !arguments.checkType(STRING_TYPE, 0))
        return false;
    const String word = arguments.count == 1 ? arguments.args[0]->getString() : String("on");
    // Showing or hiding the axes works on the newest graph of whatever kind, while normal and
    // equal below need a plot. That is why each branch looks up its own graph.
    if (arguments.count == 0 || word == String("on") || word == String("off")) {
        if (!hasGraphs())
            return arguments.fail(ERR_NO_ACTIVE_GRAPH);
        Graph *graph = lastGraph();
        graph->setAxisVisible(arguments.count == 0 || word == String("on"));
        updateGraphList.append(graph);
        return true;
    }
    if (word == String("normal") || word == String("equal")) {
        PlotGraph *plot = lastPlotGraph();
        if (!plot)
            return arguments.fail(ERR_NO_ACTIVE_PLOT_GRAPH);
        plot->setAxisMode(word == String("equal") ? AXIS_EQUAL : AXIS_NORMAL);
        updateGraphList.append(plot);
        return true;
    }
    // The graph lookups sit inside the branches, so an unknown word gets this error whether or not
    // a graph exists.
    return arguments.fail(ERR_BAD_AXIS_PARAM);
}

bool hold_function(CallContext *context)
{
    ArgumentList arguments(context);
    QMutexLocker lock(&graph_lock());
    PlotGraph *plot = lastPlotGraph();
    // The word is read only when there is exactly one string argument, because this runs before
    // the count and type have been checked.
    const bool oneWord = arguments.count == 1 && arguments.args[0]->type() == STRING_TYPE;
    const String word = oneWord ? arguments.args[0]->getString() : String();
    const bool on = oneWord && word == String("on");
    const bool off = oneWord && word == String("off");
    if (plot) {
        if (!arguments.checkCount(0, 1))
            return false;
        if (arguments.count == 1 && !arguments.checkType(STRING_TYPE, 0))
            return false;
        if (arguments.count == 1 && !on && !off)
            return arguments.fail(ERR_BAD_HOLD_PARAM);
        // A bare hold means on, and repeating it changes nothing. Nothing drawn changes either, so
        // no graph is queued for an update.
        heldPlot = off ? nullptr : plot;
        return true;
    }
    // Without a plot, a single bad argument is still reported first. Every other call, hold off
    // included, ends in the missing-plot error, and the count is not checked on this path.
    if (arguments.count == 1 && !arguments.checkType(STRING_TYPE, 0))
        return false;
    if (oneWord && !on && !off)
        return arguments.fail(ERR_BAD_HOLD_PARAM);
    // Clears the pointer so that no plot stays held when there is none to add to.
    heldPlot = nullptr;
    return arguments.fail(ERR_NO_ACTIVE_PLOT_GRAPH);
}

// The label texts of pie and bar: strings as they are, numbers in 6 significant digits.
bool chart_labels(ArgumentList &arguments, const Vector &labels, QStringList &list)
{
    for (unsigned i = 0; i < labels.count(); ++i) {
        // All elements share the vector's type, so an unsupported type already fails on the first
        // one; an empty vector passes with no labels.
        switch (labels.type()) {
        case STRING_TYPE:
            list.append(text_of(labels.getString(i)));
            break;
        case DOUBLE_TYPE:
            // For example, 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
            list.append(QString::number(labels.getDouble(i), 'g', 6));
            break;
        default:
            return arguments.fail(ERR_TYPE_MISMATCH);
        }
    }
    return true;
}

// Builds a bar or pie chart from data, labels, title and baseline, in that order. The chart is
// made before the arguments are checked because it judges the data and baseline itself and
// supplies the count for the labels. maxArguments is 3 for pie, so the baseline step is reached
// only by bar; dataError is the code for refused data and also tells the two charts apart.
template <typename Chart>
bool make_chart(CallContext *context, unsigned maxArguments, int dataError)
{
    ArgumentList arguments(context);
    // Must be declared before the chart: locals are destroyed in reverse order, so a failed chart
    // leaves the registry while the lock is still held.
    QMutexLocker lock(&graph_lock());
    // A chart that fails is deleted again, which takes it out of the registry.
    std::unique_ptr<Chart> chart(new (std::nothrow) Chart);
    if (!chart)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    if (chart->gridAvailable())
        chart->setGrid(true);
    if (!arguments.checkCount(1, maxArguments))
        return false;

    const Variable &data = *arguments.args[0];
    // A single number, as in bar(5), is refused here so that the error names a vector as the
    // expected type.
    if (data.type() == DOUBLE_TYPE) {
        return arguments.failType(VECTOR_TYPE, DOUBLE_TYPE, 0);
    }
    if (!arguments.checkType(DOUBLE_TYPE, 0, true))
        return false;
    const Vector &values = data.getVector();
    // Only pie insists on a row or a column; bar hands a matrix of any shape to setData(), which
    // may refuse it.
    if (dataError == ERR_BAD_PIE_DATA && !is_line(values))
        return arguments.fail(ERR_EXPECT_ROW_VECTOR);
    // Has to come before the labels, whose number is compared with the chart's dataCount().
    if (!chart->setData(values))
        return arguments.fail(dataError);

    if (arguments.count > 1) {
        if (!arguments.checkType(VECTOR_TYPE, 1))
            return false;
        const Vector &labels = arguments.args[1]->getVector();
        // An untyped vector stands for no labels, which lets a call give a title or a baseline
        // without them.
        if (labels.type() != UNDEFINED_TYPE) {
            if (!is_line(labels))
                return arguments.fail(ERR_EXPECT_ROW_VECTOR);
            if (labels.count() != chart->dataCount())
                return arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
            QStringList list;
            if (!chart_labels(arguments, labels, list))
                return false;
            chart->setLabels(list);
        }
    }
    if (arguments.count > 2) {
        if (!arguments.checkType(STRING_TYPE, 2))
            return false;
        chart->setTitle(text_of(arguments.args[2]->getString()));
    }
    if (arguments.count > 3) {
        if (!arguments.checkType(DOUBLE_TYPE, 3))
            return false;
        if (!chart->setBaseline(arguments.doubleAt(3)))
            return arguments.fail(ERR_BAD_BAR_BASELINE);
    }
    // Ownership is given up only here, after the last step that can fail. Every earlier return
    // leaves the chart to the unique_ptr, which deletes it.
    graphList.append(chart.release());
    arguments.result.setBoolean(true);
    return true;
}

bool bar_function(CallContext *context) { return make_chart<BarGraph>(context, 4, ERR_BAD_BAR_DATA); }
bool pie_function(CallContext *context) { return make_chart<PieGraph>(context, 3, ERR_BAD_PIE_DATA); }

// The length of a numeric matrix for plotting: its element count when it is a row or a column,
// else its column count; its height: 1 for a row or a column, else its row count.
unsigned plot_length(const Vector &v) { return is_line(v) ? v.count() : v.columnCount(); }
// A 3 by 5 matrix has length 5 and height 3; a 5 by 1 column also has length 5, but height 1.
unsigned plot_height(const Vector &v) { return is_line(v) ? 1 : v.rowCount(); }

// The series of one plot call, added to the graph only when the whole call succeeded: a failed
// plot adds nothing, to a held graph either.
class PlotCall
{
public:
    PlotCall(CallContext *context, ArgumentList &arguments) : _context(context), _arguments(arguments) {}

    // Reads the arguments from left to right and groups them into series. In plot(x, y, format,
    // z), x and y wait until the format closes them as one series, and z, still alone at the end,
    // becomes a series of its own over 0, 1, and so on.
    bool run(PlotGraph *graph)
    {
        for (unsigned i = 0; i < _arguments.count; ++i) {
            const Variable &argument = *_arguments.args[i];
            if (argument.type() == STRING_TYPE) {
                if (!addFormatted(argument.getString()))
                    return false;
                continue;
            }
            if (argument.type() != VECTOR_TYPE) {
                return _arguments.failType(VECTOR_TYPE, argument.type(), i);
            }
            const Vector &matrix = argument.getVector();
            // A matrix of strings holds formats, not data, so it closes the pending series just as
            // a single string does.
            if (matrix.type() == STRING_TYPE) {
                if (!addFormatted(matrix))
                    return false;
                continue;
            }
            if (matrix.type() != DOUBLE_TYPE) {
                return _arguments.failType(DOUBLE_TYPE, matrix.type(), i);
            }
            if (!addMatrix(matrix))
                return false;
        }
        // The last series may have no format after it, so whatever is still pending is closed
        // here.
        if (_pending > 0 && !flush(nullptr, nullptr))
            return false;
        // Reached only when every argument was accepted. Each series passes to the graph, and the
        // emptied pointers are left behind.
        for (std::unique_ptr<PlotSeriesData> &series : _series)
            graph->addSeries(series.release());
        return true;
    }

private:
    bool addMatrix(const Vector &matrix)
    {
        // A third matrix in a row closes the pair before it: plot(a, b, c) draws b over a, then c
        // alone.
        if (_pending == 2 && !flush(nullptr, nullptr))
            return false;
        // A second matrix is taken as y for the waiting one, so plot(a, b) is one x and y pair and
        // not two separate series. A format between them keeps them apart.
        if (_pending == 1) {
            const Vector &x = *_x;
            // Lengths must agree, but heights only when both exceed 1. An x of 1 by 5 goes with a
            // y of 3 by 5, as does the reverse, while 2 by 5 with 3 by 5 fails.
            const bool bothTall = plot_height(x) != 1 && plot_height(matrix) != 1;
            if (plot_length(x) != plot_length(matrix) || (bothTall && plot_height(x) != plot_height(matrix)))
                return _arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
            _y = &matrix;
            _pending = 2;
            return true;
        }
        // Only the address is kept, so the argument must stay in place until flush() has used it.
        _x = &matrix;
        _pending = 1;
        return true;
    }

    // A format string ends the pending series.
    bool addFormatted(const String &format)
    {
        // Fails for a format at the start and also for a second format in a row, since the first
        // one has already closed the series.
        if (_pending == 0)
            return _arguments.fail(ERR_FORMAT_WITHOUT_PLOT);
        PlotStyle style;
        return flush(&format, &style);
    }

    // A matrix of format strings, one per row of y.
    bool addFormatted(const Vector &formats)
    {
        if (_pending == 0)
            return _arguments.fail(ERR_FORMAT_WITHOUT_PLOT);
        if (_pending == 1) {
            // For a lone matrix the formats must form a row: a y of 3 by 5 takes 1 by 3 formats,
            // and a 3 by 1 column is refused.
            if (formats.rowCount() != 1)
                return _arguments.fail(ERR_EXPECT_ROW_VECTOR);
            if (formats.count() != plot_height(*_x))
                return _arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
        } else {
            if (!is_line(formats))
                return _arguments.fail(ERR_EXPECT_ROW_VECTOR);
            // Either matrix may be the taller one, so matching one height is enough: with x of 1
            // by 5 and y of 3 by 5, both 3 formats and 1 format pass.
            if (formats.count() != plot_height(*_x) && formats.count() != plot_height(*_y))
                return _arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
        }
        QVector<PlotStyle> styles(int(formats.count()));
        for (unsigned i = 0; i < formats.count(); ++i) {
            // The parser returns zero for success and otherwise the error code to report. All
            // formats are parsed before flush(), so a bad one stops the call before its series is
            // built.
            if (const int code = parse_plot_format(formats.getString(i), styles[int(i)]))
                return _arguments.fail(code);
        }
        return flush(nullptr, nullptr, &styles);
    }

    // Makes the pending matrices a series: y alone with x = 0, 1, ..., or x and y; then the
    // format, if any, gives its style.
    bool flush(const String *format, PlotStyle *style, const QVector<PlotStyle> *styles = nullptr)
    {
        std::unique_ptr<PlotSeriesData> series(new PlotSeriesData);
        // Here _x holds the y values when it is the only pending matrix. Both helpers get the call
        // context, and their failure is passed on without recording another error.
        const bool made = _pending == 1 ? setYOnlyPlotData(*series, *_x, _context)
                                        : setPlotData(*series, *_x, *_y, _context);
        if (!made)
            return false;
        if (format) {
            // The format is parsed after the data has been accepted, so when both are bad the data
            // error is the one reported.
            if (const int code = parse_plot_format(*format, *style))
                return _arguments.fail(code);
            series->style = *style;
        }
        if (styles)
            series->setStyles(*styles);
        _series.push_back(std::move(series));
        // Back to the empty state, so that the next matrix starts a new series and a further
        // format is refused.
        _pending = 0;
        _x = _y = nullptr;
        return true;
    }

    CallContext *_context;
    ArgumentList &_arguments;
    // Number of waiting matrices: 0 for none, 1 when only _x is set, 2 when _x and _y are. It must
    // change together with the two pointers.
    int _pending = 0;
    const Vector *_x = nullptr; // the first pending matrix (y when it stays alone)
    const Vector *_y = nullptr;
    // Owns the finished series until run() hands them over; after a failure they are freed with
    // this object.
    std::vector<std::unique_ptr<PlotSeriesData>> _series;
};

bool plot_function(CallContext *context)
{
    ArgumentList arguments(context);
    QMutexLocker lock(&graph_lock());
    if (!arguments.checkCount(1, ArgumentList::unlimited))
        return false;
    PlotGraph *graph = nullptr;
    std::unique_ptr<PlotGraph> made;
    // The held plot is used only while it is still the newest plot. The pointers are compared
    // before the held one is used, and it stays held afterwards, so later plots add to it too.
    if (heldPlot && heldPlot == lastPlotGraph()) {
        graph = heldPlot;
    } else {
        // A hold on a plot that is no longer the newest ends here for good, and the new plot does
        // not inherit it.
        heldPlot = nullptr;
        made.reset(new (std::nothrow) PlotGraph);
        if (!made)
            return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
        made->setGrid(true);
        graph = made.get();
    }
    PlotCall call(context, arguments);
    // On failure a new graph is deleted by its unique_ptr while the lock, declared earlier, is
    // still held; a held graph is left unchanged.
    if (!call.run(graph))
        return false;
    // A new graph passes to graphList, which takes it over from the unique_ptr; a held one is
    // already known and is only queued for an update.
    if (made)
        graphList.append(made.release());
    else
        updateGraphList.append(graph);
    arguments.result.setBoolean(true);
    return true;
}

// COMMAND_WORD marks the functions that take words such as on and off; these can also be called
// without an argument.
const BuiltinRow graph_rows[] = {
    {118, "plot", plot_function, PLAIN_NAME},
    {119, "bar", bar_function, PLAIN_NAME},
    {120, "pie", pie_function, PLAIN_NAME},
    {121, "title", title_function, PLAIN_NAME},
    {122, "labels", labels_function, PLAIN_NAME},
    {123, "grid", grid_function, COMMAND_WORD},
    {124, "xlabel", xlabel_function, PLAIN_NAME},
    {125, "ylabel", ylabel_function, PLAIN_NAME},
    {126, "baseline", baseline_function, PLAIN_NAME},
    {127, "hold", hold_function, COMMAND_WORD},
    {128, "axis", axis_function, COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(graph_builtins, graph_rows);
