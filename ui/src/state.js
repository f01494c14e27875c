// Module-scope state of the panels: the recent samples their charts draw.
export const state = {
  history: { cpu: [], memory: [], gpu: [], disk: [], download: [], upload: [] },
};
