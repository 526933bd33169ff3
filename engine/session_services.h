#pragma once

#include <QString>

// What the engine needs from the start-up that every host shares rather than from the host
// itself, since every host answers it alike: the settings kept between sessions (the tee page
// layout, the maker's web site named by the banner) and the rescan of the search path. The
// start-up installs its own (connect_engine_services, startup/engine_services.h), which keeps
// them in the settings file and rescans through the path watcher.
//
// The tee layout is read and set on the worker thread during a run (the GUI thread leaves it
// alone meanwhile) and by the host between runs; the rest is asked on the GUI thread while no
// run is active.
class SessionServices
{
public:
    virtual ~SessionServices() = default;

    // Tee page layout in rows and columns.
    virtual int teeRows() const = 0;
    virtual int teeColumns() const = 0;
    virtual void setTeeRows(int rows) = 0;
    virtual void setTeeColumns(int columns) = 0;
    // The maker's web site that the banner names.
    virtual QString webAddress() const = 0;
    // Rescans the search path and refreshes the function list; what it reports is queued on the
    // console output.
    virtual void updateFunctionList() = 0;
};

// The web site named when the settings name none: a neutral address of no real host.
inline constexpr char defaultWebAddress[] = "http://quadrel.invalid/";

// The services of an engine that no start-up connected (tests that start none): the tee layout
// (62 rows of 76 columns at first) is kept in memory, the banner names defaultWebAddress and no
// search path is rescanned.
class MemorySession : public SessionServices
{
public:
    int teeRows() const override { return _teeRows; }
    int teeColumns() const override { return _teeColumns; }
    void setTeeRows(int rows) override { _teeRows = rows; }
    void setTeeColumns(int columns) override { _teeColumns = columns; }
    QString webAddress() const override { return QString::fromLatin1(defaultWebAddress); }
    void updateFunctionList() override {}

private:
    int _teeRows = 62;
    int _teeColumns = 76;
};
