import { describe, expect, test } from 'vitest';
import {
  BEING_WRITTEN,
  CHANGED_ON_DISK,
  HISTORY_LIMIT,
  WRITING_PATIENCE_MS,
  WRITING_RETRY_MS,
  createStore,
} from './store.js';

const record = (id, fields = {}) => ({
  id,
  title: `Tile ${id}`,
  target: `/opt/${id}`,
  kind: 'app',
  icon: 'star',
  ...fields,
});
const ids = (state) => state.items.map((item) => item.id);

// A store over a scripted save: `failing` makes the next saves reject with that message.
function storeWith(items = [record('a'), record('b'), record('c')], background = null) {
  const saved = [];
  const control = { failing: null };
  const store = createStore({
    save: async (dashboard) => {
      if (control.failing !== null) throw control.failing;
      saved.push(structuredClone(dashboard));
    },
  });
  store.load({ items, background });
  return { store, saved, control };
}

const edited = record('b', { title: 'Nuovo', icon: 'heart', note: 'kept' });

describe('actions', () => {
  test.each([
    ['add', { type: 'add', record: record('d') }, ['a', 'b', 'c', 'd'], null],
    ['edit', { type: 'edit', record: edited }, ['a', 'b', 'c'], null],
    ['delete', { type: 'delete', id: 'b' }, ['a', 'c'], null],
    ['move to the end', { type: 'move', id: 'a', index: 2 }, ['b', 'c', 'a'], null],
    ['move past the end (clamped)', { type: 'move', id: 'c', index: -4 }, ['c', 'a', 'b'], null],
    [
      'set background',
      { type: 'set-background', background: 'data:image/png;base64,AA' },
      ['a', 'b', 'c'],
      'data:image/png;base64,AA',
    ],
    ['replace all', { type: 'replace', dashboard: { items: [record('x')], background: 'data:,1' } }, ['x'], 'data:,1'],
  ])('%s: applied at once, saved, undone and redone', async (_, action, expectedIds, expectedBackground) => {
    const { store, saved } = storeWith();
    const before = store.state;
    const seen = [];
    store.subscribe((state, previous, cause) => seen.push({ state, previous, cause }));

    const pending = store.dispatch(action);
    // The page shows the change before the save answers.
    expect(ids(store.state)).toEqual(expectedIds);
    expect(store.state.background).toBe(expectedBackground);
    expect(seen).toEqual([{ state: store.state, previous: before, cause: action.type }]);
    expect(await pending).toEqual({ ok: true, changed: true });
    expect(saved).toEqual([{ items: store.state.items, background: expectedBackground }]);
    const after = store.state;
    if (action.type === 'edit') expect(after.items[1]).toBe(edited);
    // Records the action did not touch stay the same objects.
    for (const item of after.items) {
      const old = before.items.find((candidate) => candidate.id === item.id);
      if (old && !(action.type === 'edit' && item.id === 'b') && action.type !== 'replace') expect(item).toBe(old);
    }

    expect(await store.undo()).toEqual({ ok: true, changed: true });
    expect(store.state).toBe(before);
    expect(saved.at(-1)).toEqual({ items: before.items, background: null });
    expect(await store.redo()).toEqual({ ok: true, changed: true });
    expect(store.state).toBe(after);
    expect(saved).toHaveLength(3);
  });

  test('reset background, after a set', async () => {
    const { store, saved } = storeWith([], 'data:,old');
    await store.dispatch({ type: 'reset-background' });
    expect(store.state.background).toBe(null);
    await store.undo();
    expect(store.state.background).toBe('data:,old');
    expect(saved.map((s) => s.background)).toEqual([null, 'data:,old']);
  });

  test.each([
    ['delete of an id that is gone', { type: 'delete', id: 'zz' }],
    ['edit of an id that is gone', { type: 'edit', record: record('zz') }],
    ['move to where the tile is', { type: 'move', id: 'b', index: 1 }],
    ['reset with no background', { type: 'reset-background' }],
  ])('%s changes nothing: saved, but no undo step', async (_, action) => {
    const { store, saved } = storeWith();
    const before = store.state;
    expect(await store.dispatch(action)).toEqual({ ok: true, changed: false });
    expect(store.state).toBe(before);
    expect(saved).toHaveLength(1);
    expect(store.canUndo).toBe(false);
  });
});

describe('history', () => {
  test(`keeps the last ${HISTORY_LIMIT} changes`, async () => {
    const { store } = storeWith([]);
    for (let i = 0; i < HISTORY_LIMIT + 5; i += 1) store.dispatch({ type: 'add', record: record(`t${i}`) });
    let undone = 0;
    while (store.canUndo) {
      await store.undo();
      undone += 1;
    }
    expect(undone).toBe(HISTORY_LIMIT);
    expect(ids(store.state)).toEqual(['t0', 't1', 't2', 't3', 't4']);
    expect(await store.undo()).toEqual({ ok: true, changed: false });
  });

  test('a new change after an undo drops what could be redone', async () => {
    const { store } = storeWith();
    await store.dispatch({ type: 'delete', id: 'a' });
    await store.undo();
    expect(store.canRedo).toBe(true);
    await store.dispatch({ type: 'delete', id: 'c' });
    expect(store.canRedo).toBe(false);
    expect(await store.redo()).toEqual({ ok: true, changed: false });
    expect(ids(store.state)).toEqual(['a', 'b']);
  });

  test('a change made without a step of its own joins the one before: one undo takes both back', async () => {
    const { store, saved } = storeWith();
    await store.dispatch({ type: 'add', record: record('n') });
    const step = store.lastStep;
    await store.dispatch(
      { type: 'edit', record: record('n', { icon: 'data:image/png;base64,AAAA' }) },
      { step: false },
    );
    // Saved like any change, but the step an "Annulla" offer names is still the last one.
    expect(saved.at(-1).items.at(-1).icon).toBe('data:image/png;base64,AAAA');
    expect(store.lastStep).toBe(step);
    await store.undo();
    expect(ids(store.state)).toEqual(['a', 'b', 'c']);
    expect(store.canUndo).toBe(false);
    // Redo brings the add back as it was made.
    await store.redo();
    expect(ids(store.state)).toEqual(['a', 'b', 'c', 'n']);
  });

  test('a load starts a new history', async () => {
    const { store } = storeWith();
    await store.dispatch({ type: 'delete', id: 'a' });
    store.load({ items: [record('z')], background: null });
    expect(store.canUndo).toBe(false);
  });
});

describe('a failed save', () => {
  test.each([
    ['a change', (store) => store.dispatch({ type: 'delete', id: 'a' })],
    ['an undo', (store) => store.undo()],
    ['a redo', (store) => store.redo()],
  ])('after %s puts the state and the history back, and says why', async (_, act) => {
    const { store, control } = storeWith();
    await store.dispatch({ type: 'move', id: 'c', index: 0 });
    await store.dispatch({ type: 'delete', id: 'b' });
    await store.undo();
    expect([store.canUndo, store.canRedo]).toEqual([true, true]);
    const before = store.state;
    const [canUndo, canRedo] = [store.canUndo, store.canRedo];
    const seen = [];
    store.subscribe((state, previous, cause) => seen.push(cause));
    control.failing = 'Spazio su disco esaurito';

    const outcome = await act(store);
    expect(outcome.ok).toBe(false);
    expect(outcome.error).toBe('Spazio su disco esaurito');
    expect(store.state).toBe(before);
    expect([store.canUndo, store.canRedo]).toEqual([canUndo, canRedo]);
    expect(seen.at(-1)).toBe('rollback');
  });

  test('drops the changes queued behind it without saving them', async () => {
    const { store, saved, control } = storeWith();
    control.failing = 'Permesso negato';
    const first = store.dispatch({ type: 'delete', id: 'a' });
    const second = store.dispatch({ type: 'delete', id: 'b' });
    expect(ids(store.state)).toEqual(['c']);
    expect(await first).toMatchObject({ ok: false, error: 'Permesso negato' });
    control.failing = null;
    expect(await second).toMatchObject({ ok: false, error: null });
    expect(ids(store.state)).toEqual(['a', 'b', 'c']);
    expect(saved).toEqual([]);
    expect(store.canUndo).toBe(false);
  });

  test('saves run one at a time, in order', async () => {
    const order = [];
    let release;
    const store = createStore({
      save: (dashboard) => {
        order.push(ids(dashboard).join(''));
        return order.length === 1 ? new Promise((done) => (release = done)) : Promise.resolve();
      },
    });
    store.load({ items: [record('a'), record('b')], background: null });
    const first = store.dispatch({ type: 'delete', id: 'a' });
    const second = store.dispatch({ type: 'delete', id: 'b' });
    await Promise.resolve();
    expect(order).toEqual(['b']);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(['b', '']);
  });
});

// A store over a scripted file that another program may change: `disk.write(...)` changes it
// behind the page's back, and the next save is refused until the page has read it again.
function storeOverFile(items = [record('a'), record('b')], { pause } = {}) {
  const disk = {
    content: { items, background: null },
    seen: true,
    unreadable: null,
    saves: 0,
    write(content) {
      disk.content = content;
      disk.seen = false;
    },
  };
  const store = createStore({
    save: async (dashboard) => {
      if (!disk.seen) throw CHANGED_ON_DISK;
      disk.saves += 1;
      disk.content = structuredClone(dashboard);
    },
    load: async () => {
      if (disk.unreadable !== null) throw disk.unreadable;
      disk.seen = true;
      return structuredClone(disk.content);
    },
    pause,
  });
  store.load(structuredClone(disk.content));
  return { store, disk };
}

describe('a change made by another program', () => {
  test('is shown by a reload, which undo takes back like any change', async () => {
    const { store, disk } = storeOverFile();
    await store.dispatch({ type: 'delete', id: 'b' });
    const mine = store.state;
    const causes = [];
    store.subscribe((state, previous, cause) => causes.push(cause));
    disk.write({ items: [record('a'), record('x')], background: 'data:,theirs' });

    expect(await store.reload()).toEqual({ ok: true, changed: true, reapply: 0 });
    expect(ids(store.state)).toEqual(['a', 'x']);
    expect(store.state.background).toBe('data:,theirs');
    expect(causes).toEqual(['reload']);
    expect(store.canRedo).toBe(false);

    // The reload is one step: undo shows (and saves) what the page showed before, then the step before that.
    await store.undo();
    expect(store.state).toBe(mine);
    expect(disk.content.items.map((item) => item.id)).toEqual(['a']);
    await store.undo();
    expect(ids(store.state)).toEqual(['a', 'b']);
    await store.redo();
    await store.redo();
    expect(ids(store.state)).toEqual(['a', 'x']);
  });

  test.each([
    ['the file holds what the page shows', (disk) => disk.write(structuredClone(disk.content))],
    ['nothing changed at all', () => {}],
  ])('makes no step when %s', async (_, touch) => {
    const { store, disk } = storeOverFile();
    const before = store.state;
    touch(disk);
    expect(await store.reload()).toEqual({ ok: true, changed: false, reapply: 0 });
    expect(store.state).toBe(before);
    expect(store.canUndo).toBe(false);
  });

  test('that cannot be read leaves the page and its history as they are', async () => {
    const { store, disk } = storeOverFile();
    await store.dispatch({ type: 'delete', id: 'a' });
    const before = store.state;
    disk.write({ items: [record('x')], background: null });
    disk.unreadable = 'Unexpected end of JSON input at line 1, column 12';

    expect(await store.reload()).toEqual({
      ok: false,
      changed: false,
      error: 'Unexpected end of JSON input at line 1, column 12',
    });
    expect(store.state).toBe(before);
    expect([store.canUndo, store.canRedo]).toEqual([true, false]);
    // A file that is not a dashboard at all is as unreadable.
    disk.unreadable = null;
    disk.write({ items: 'not a list' });
    expect(await store.reload()).toMatchObject({ ok: false, error: "the dashboard's items are not a list" });
    expect(store.state).toBe(before);
  });
});

describe('a save refused because the file changed underneath', () => {
  test('reloads the file; the refused change and those queued behind it wait in redo, and both sides survive', async () => {
    const { store, disk } = storeOverFile();
    disk.write({ items: [record('a'), record('b'), record('theirs')], background: null });
    const added = store.dispatch({ type: 'add', record: record('mine') });
    const deleted = store.dispatch({ type: 'delete', id: 'a' });
    const shownBeforeReload = store.state;
    expect(ids(shownBeforeReload)).toEqual(['b', 'mine']);

    expect(await added).toEqual({ ok: false, changed: true, error: CHANGED_ON_DISK, refused: true, setAside: true });
    expect(await deleted).toEqual({ ok: false, changed: true, error: null, setAside: true });
    expect(ids(store.state)).toEqual(['a', 'b', 'theirs']);
    expect(disk.saves).toBe(0);
    expect([store.canUndo, store.canRedo]).toEqual([true, true]);

    // Redo applies both again over the file as it is now, and saves that.
    expect(await store.redo()).toEqual({ ok: true, changed: true });
    expect(ids(store.state)).toEqual(['b', 'theirs', 'mine']);
    expect(disk.content.items.map((item) => item.id)).toEqual(['b', 'theirs', 'mine']);
    // Undo goes back to the reloaded file, then to what the page showed before the reload.
    await store.undo();
    expect(ids(store.state)).toEqual(['a', 'b', 'theirs']);
    await store.undo();
    expect(store.state).toBe(shownBeforeReload);
  });

  test('a tile that is already there is not added twice when its add is applied again', async () => {
    const { store, disk } = storeOverFile([]);
    disk.write({ items: [record('mine'), record('theirs')], background: null });
    await store.dispatch({ type: 'add-many', records: [record('mine'), record('new')] });
    await store.redo();
    expect(ids(store.state)).toEqual(['mine', 'theirs', 'new']);
  });

  test('when the file cannot be read either, the change is rolled back and still waits in redo', async () => {
    const { store, disk } = storeOverFile();
    const before = store.state;
    disk.write({ items: [], background: null });
    disk.unreadable = 'Permission denied (os error 13)';
    const outcome = await store.dispatch({ type: 'delete', id: 'a' });
    expect(outcome).toMatchObject({ ok: false, refused: true, reloadError: 'Permission denied (os error 13)' });
    expect(store.state).toBe(before);
    expect(store.canRedo).toBe(true);
  });

  test('changes made while a reload reads the file are offered again, not saved over it', async () => {
    const { store, disk } = storeOverFile();
    disk.write({ items: [record('a'), record('theirs')], background: null });
    const reloaded = store.reload();
    const deleted = store.dispatch({ type: 'delete', id: 'a' });
    expect(await reloaded).toEqual({ ok: true, changed: true, reapply: 1 });
    expect(await deleted).toMatchObject({ ok: false, error: null, setAside: true });
    expect(disk.saves).toBe(0);
    expect(ids(store.state)).toEqual(['a', 'theirs']);
    await store.redo();
    expect(ids(disk.content)).toEqual(['theirs']);
  });
});

describe('changes waiting to be applied again', () => {
  // A change refused over another program's write, then `further` outside changes, each reloaded;
  // with `unsaved`, the page makes a change of its own while each reload reads the file.
  test.each([
    [1, false],
    [2, false],
    [1, true],
    [2, true],
  ])(
    'survive %i further outside change(s) (unsaved edits: %s): redo puts both sides in the file',
    async (further, unsaved) => {
      const { store, disk } = storeOverFile([record('a')]);
      disk.write({ items: [record('a'), record('theirs0')], background: null });
      expect(await store.dispatch({ type: 'add', record: record('mine') })).toMatchObject({ refused: true });
      const mine = ['mine'];
      for (let i = 1; i <= further; i += 1) {
        disk.write({ items: [...disk.content.items, record(`theirs${i}`)], background: null });
        const reloaded = store.reload();
        if (unsaved) {
          mine.push(`mine${i}`);
          const edit = store.dispatch({ type: 'add', record: record(`mine${i}`) });
          expect(await edit).toMatchObject({ ok: false, setAside: true });
        }
        expect(await reloaded).toEqual({ ok: true, changed: true, reapply: mine.length });
        expect(store.waiting).toBe(mine.length);
        expect(store.canRedo).toBe(true);
      }
      const theirs = ids(disk.content);
      expect(theirs.at(-1)).toBe(`theirs${further}`);

      expect(await store.redo()).toEqual({ ok: true, changed: true });
      expect(ids(disk.content)).toEqual([...theirs, ...mine]);
      expect(ids(store.state)).toEqual(ids(disk.content));
      expect([store.waiting, store.canRedo]).toEqual([0, false]);
    },
  );

  test('a new change keeps them: five adds, each refused by another write, all come back with one redo', async () => {
    const { store, disk } = storeOverFile([]);
    for (let i = 0; i < 5; i += 1) {
      disk.write({ items: [...disk.content.items, record(`theirs${i}`)], background: null });
      expect(await store.dispatch({ type: 'add', record: record(`mine${i}`) })).toMatchObject({ refused: true });
      expect(store.waiting).toBe(i + 1);
    }
    await store.redo();
    expect(ids(disk.content)).toEqual([
      'theirs0',
      'theirs1',
      'theirs2',
      'theirs3',
      'theirs4',
      'mine0',
      'mine1',
      'mine2',
      'mine3',
      'mine4',
    ]);
  });

  test('reapply finds them under an undone step, and drops that step', async () => {
    const { store, disk } = storeOverFile();
    disk.write({ items: [record('a'), record('b'), record('theirs')], background: null });
    await store.dispatch({ type: 'add', record: record('mine') });
    await store.dispatch({ type: 'delete', id: 'b' });
    await store.undo();
    // Redo would bring back the delete; the waiting change is under it.
    expect(ids(store.state)).toEqual(['a', 'b', 'theirs']);
    expect(store.waiting).toBe(1);
    expect(await store.reapply()).toEqual({ ok: true, changed: true });
    expect(ids(disk.content)).toEqual(['a', 'b', 'theirs', 'mine']);
    expect([store.waiting, store.canRedo]).toEqual([0, false]);
    expect(await store.reapply()).toEqual({ ok: true, changed: false });
  });

  test('a redo refused again while the file cannot be read waits once, not twice', async () => {
    const { store, disk } = storeOverFile();
    disk.write({ items: [record('a'), record('theirs')], background: null });
    await store.dispatch({ type: 'add', record: record('mine') });
    disk.write({ items: [record('theirs')], background: null });
    disk.unreadable = 'Permission denied (os error 13)';
    expect(await store.redo()).toMatchObject({
      ok: false,
      refused: true,
      reloadError: 'Permission denied (os error 13)',
    });
    expect(store.waiting).toBe(1);
    disk.unreadable = null;
    await store.reload();
    await store.redo();
    expect(ids(disk.content)).toEqual(['theirs', 'mine']);
    expect(store.canRedo).toBe(false);
  });
});

describe('a file another program is still writing', () => {
  // The load answers BEING_WRITTEN until `writing` pauses have passed, then `finally` (the file,
  // or the error it is judged with).
  const SET_ASIDE = 'expected a value; il file è stato messo da parte come /d/dashboard.json.corrupt-x';
  test.each([
    ['is read again until it is whole', 3, null, { ok: true, changed: true, reapply: 0 }],
    ['gives the error the file is finally judged with', 2, SET_ASIDE, { ok: false, changed: false, error: SET_ASIDE }],
    ['gives up after a while', Infinity, null, { ok: false, changed: false, error: BEING_WRITTEN }],
  ])('%s', async (_, writing, finalError, expected) => {
    const pauses = [];
    let disk;
    const file = storeOverFile([record('a')], {
      pause: async (ms) => {
        pauses.push(ms);
        if (pauses.length >= writing) disk.unreadable = finalError;
      },
    });
    disk = file.disk;
    const { store } = file;
    const before = store.state;
    disk.write({ items: [record('theirs')], background: null });
    disk.unreadable = BEING_WRITTEN;

    expect(await store.reload()).toEqual(expected);
    expect(pauses).toHaveLength(writing === Infinity ? WRITING_PATIENCE_MS / WRITING_RETRY_MS : writing);
    expect(pauses.every((ms) => ms === WRITING_RETRY_MS)).toBe(true);
    if (expected.ok) expect(ids(store.state)).toEqual(['theirs']);
    else expect(store.state).toBe(before);
  });
});
