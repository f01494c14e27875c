// Times save_dashboard and load_dashboard of a 40 MB dashboard made mostly of data URLs,
// through whatever `window.quenzar.invoke` the host provides.
(async () => {
  const picture = 'data:image/png;base64,' + 'iVBORw0KGgoAAAANSUhEUgAA'.repeat(Math.ceil((4 * 1024 * 1024) / 24));
  const items = [];
  for (let i = 0; items.length < 10; i++) {
    items.push({ id: `id-${i}`, title: `Tile ${i}`, target: `https://example.test/${i}`, kind: 'url', icon: picture });
  }
  const dashboard = { items, background: picture };
  const bytes = JSON.stringify(dashboard).length;
  const time = async (fn) => {
    const samples = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      await fn();
      samples.push(performance.now() - start);
    }
    samples.sort((a, b) => a - b);
    return samples[2];
  };
  try {
    const save = await time(() => window.quenzar.invoke('save_dashboard', dashboard));
    const load = await time(() => window.quenzar.invoke('load_dashboard', {}));
    console.log(`BENCH transfer bytes=${bytes} save=${save.toFixed(1)} load=${load.toFixed(1)}`);
  } catch (error) {
    console.log(`BENCH transfer failed ${error}`);
  }
})();
