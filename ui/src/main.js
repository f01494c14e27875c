import './styles/index.css';
import { boot, installDocumentListeners } from './boot.js';

installDocumentListeners();
boot();
