// Module-scope state of the page: survives every render.
export const state = {
  dashboard: { items: [], background: null },
  catalogue: [],
  history: { cpu: [], memory: [], gpu: [], disk: [], download: [], upload: [] },
  pollTimer: null,
  noticeTimer: null,
};
