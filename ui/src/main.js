import './styles/index.css';
import { boot } from './boot.js';

// Marks for the start-up benchmark (the modules above only define functions, so this is
// the script's start); the page never reads them.
performance.mark('quenzar:script-start');
boot();
