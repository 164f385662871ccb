#include "harvester/harvester.h"

namespace harvester {

Harvester::Harvester(window::Ui& ui, net::Site site, std::function<void()> endProcess)
    : Site(std::move(site)),
      Main(ui, State,
           {.slideIn = [this](app::MainWindow&) { Chrome.slideInMain(); },
            .startRegionLoad = [this](app::MainWindow&) { Regions.startLoad(); },
            .openStatusStrip = [this](app::MainWindow&) { Strip.open(); },
            .statusStripTick = [this](app::MainWindow&) { Strip.ensureStrip(); },
            .endProcess = std::move(endProcess)}),
      Runs(ui, State, Main.Companies, Main.Tasks, Main.Status, Main.runControls()),
      Regions(ui, State, Main.regionControls().组合框1, Main.regionControls().组合框2),
      Probe(ui, State, Runs, Site, Main.window),
      Results(ui, State, Runs, Main.Status, Main.Companies, Main.resultsControls()),
      Contacts(ui, State, Main.Companies, Main.fieldRuleControls()),
      Search(ui, State, Runs, Main.Status, Main.Companies, Main.Tasks, Site, Main.searchControls(), Probe, Contacts),
      ContactRun(ui, State, Runs, Main.Status, Main.Companies, Site, Main.pipelineControls(), Contacts, Results),
      Pipeline(ui, State, Runs, Main.Status, Main.Tasks, Main.pipelineControls(), Search, Results, ContactRun),
      Queue(ui, State, Main.Status, Main.Tasks, Main.taskControls(), Search, Pipeline),
      Strip(ui, State, Site, Main.window),
      Chrome(ui, Runs, Main.Companies, Site, Main.chromeControls(), Strip) {}

void Harvester::start() { Main.create(); }

}  // namespace harvester
